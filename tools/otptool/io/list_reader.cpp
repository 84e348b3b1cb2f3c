// SPDX-License-Identifier: Apache-2.0
#include "list_reader.h"

#include <utility>

namespace tavik::otptool {

list_splitter::list_splitter(list_separator separator, std::function<void(const list_entry&)> take)
    : end_(separator == list_separator::nul ? '\0' : '\n'), take_(std::move(take)) {}

void list_splitter::feed(std::string_view bytes) {
    // An entry is kept up to one byte past the limit, room for a CR after a
    // name of exactly the limit; anything longer is only noted.
    for (const char c : bytes) {
        if (c == end_) end_entry();
        else if (entry_.size() <= kListLineLimit) entry_ += c;
        else overflow_ = true;
    }
}

void list_splitter::finish() { end_entry(); }

void list_splitter::end_entry() {
    if (end_ == '\n' && !overflow_ && entry_.ends_with('\r')) entry_.pop_back();
    if (overflow_ || entry_.size() > kListLineLimit) take_({.path = entry_.substr(0, kListShownStart), .too_long = true});
    else if (!entry_.empty()) take_({.path = entry_, .too_long = false});
    entry_.clear();
    overflow_ = false;
}

}  // namespace tavik::otptool
