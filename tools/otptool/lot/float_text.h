// SPDX-License-Identifier: Apache-2.0
// A float the driver computed, as decode --json writes it: the double that
// its shortest text reads as, written by the JSON library. That is not
// always the float's own shortest text: the library's digit generation
// writes some doubles with more digits than they need (the float 1.0131521
// reads as a double that it writes 1.0131521000000001), and it lays out a
// whole number as "1234.0".
#pragma once

#include <cstddef>

namespace tavik::otptool {

// Room for the longest text the JSON library writes of a double.
inline constexpr std::size_t kFloatTextSize = 32;

// Writes the text of a finite `v` at `out` and returns its end.
char* write_float_text(char* out, float v);

}  // namespace tavik::otptool
