// SPDX-License-Identifier: Apache-2.0
// A list of images split into entries as it is read: one line, or one
// NUL-terminated name (--files0-from, as find -print0 writes), is one entry,
// whatever bytes it holds. Nothing in a name is a marker: a NUL inside a line
// stays in the name (which no file can have, so opening it fails), and a
// newline inside a NUL-separated name is part of it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavik::otptool {

// The longest name of a list, its line end or NUL left out.
inline constexpr std::size_t kListLineLimit = 4096;
// How much of a name too long to be one is kept, to name it by.
inline constexpr std::size_t kListShownStart = 64;

// What ends an entry: a line feed (a CR before it is dropped as well) or a NUL.
enum class list_separator { line, nul };

// One entry of a list: a path, or a name too long to be one.
struct list_entry {
    std::string path;        // the entry without its end (LF, CRLF or NUL)
    bool too_long = false;   // longer than kListLineLimit; `path` holds its first kListShownStart bytes
    bool follow_links = true;  // false for a file found in a directory given: a link put there since is not followed
};

// Splits bytes fed in pieces of any size into entries, handed to `take` in
// order. Empty entries (blank lines, the NUL after a NUL) are skipped. Memory
// is bounded by kListLineLimit whatever the input.
class list_splitter {
public:
    list_splitter(list_separator separator, std::function<void(const list_entry&)> take);
    void feed(std::string_view bytes);
    // The last entry, when the input does not end with its separator.
    void finish();

private:
    void end_entry();

    char end_;
    std::function<void(const list_entry&)> take_;
    std::string entry_;
    bool overflow_ = false;
};

}  // namespace tavik::otptool
