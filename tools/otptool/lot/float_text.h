// SPDX-License-Identifier: Apache-2.0
// A float the driver computed, as decode --json writes it: the shortest
// decimal that reads back as the same float, laid out as the JSON library
// lays out a double ("1234.0", "0.0625", "1.5e-05", "-3e+20"). Made from the
// float's own shortest text, without going through a double.
#pragma once

#include <cstddef>

namespace tavik::otptool {

// Room for the longest text: a sign, nine digits, a point, "e-45".
inline constexpr std::size_t kFloatTextSize = 24;

// Writes the text of a finite `v` at `out` and returns its end.
char* write_float_text(char* out, float v);

}  // namespace tavik::otptool
