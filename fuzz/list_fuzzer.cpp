// SPDX-License-Identifier: Apache-2.0
// libFuzzer target over otptool's list reader: the bytes of a --files-from
// or --files0-from list, fed in pieces of a size the input chooses, must
// give exactly the entries of a plain split of the whole input, with every
// name bounded. The first byte picks the separator (low bit) and the piece
// size (the other bits, 1 to 128 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "list_reader.h"

namespace {

using tavik::otptool::kListLineLimit;
using tavik::otptool::kListShownStart;
using tavik::otptool::list_entry;
using tavik::otptool::list_separator;

// The entries as the list's rules define them, from the whole input at once:
// split at every separator; a line loses one CR at its end; an empty name is
// no entry; a name beyond the limit is one entry named by its first bytes.
std::vector<list_entry> plain_split(std::string_view list, list_separator separator) {
    const char end = separator == list_separator::nul ? '\0' : '\n';
    std::vector<list_entry> out;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t stop = list.find(end, at);
        if (stop == std::string_view::npos) stop = list.size();
        std::string_view name = list.substr(at, stop - at);
        const std::string_view start = name.substr(0, kListShownStart);
        if (separator == list_separator::line && name.ends_with('\r')) name.remove_suffix(1);
        if (name.size() > kListLineLimit) out.push_back({.path = std::string(start), .too_long = true});
        else if (!name.empty()) out.push_back({.path = std::string(name), .too_long = false});
        at = stop + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const list_separator separator = (data[0] & 1) != 0 ? list_separator::nul : list_separator::line;
    const std::size_t piece = (data[0] >> 1) + 1u;
    const std::string_view list(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<list_entry> got;
    tavik::otptool::list_splitter splitter(separator, [&](const list_entry& e) { got.push_back(e); });
    for (std::size_t at = 0; at < list.size(); at += piece) splitter.feed(list.substr(at, piece));
    splitter.finish();

    const std::vector<list_entry> expected = plain_split(list, separator);
    if (got.size() != expected.size()) std::abort();
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i].path != expected[i].path || got[i].too_long != expected[i].too_long) std::abort();
        if (got[i].path.empty() || got[i].path.size() > kListLineLimit) std::abort();
    }
    return 0;
}
