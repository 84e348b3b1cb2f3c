// SPDX-License-Identifier: Apache-2.0
#include "float_text.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace tavik::otptool {

char* write_float_text(char* out, float v) {
    // The shortest text of the float, read back as the nearest double by
    // from_chars, which rounds as strtod does without its locale and its
    // terminating NUL.
    char text[kFloatTextSize];
    const char* end = std::to_chars(text, text + sizeof text, v).ptr;
    double shortest = 0;
    std::from_chars(text, end, shortest);
    return nlohmann::detail::to_chars(out, out + kFloatTextSize, shortest);
}

}  // namespace tavik::otptool
