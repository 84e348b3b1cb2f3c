// SPDX-License-Identifier: Apache-2.0
#include "figure_text.h"

#include <cstdio>

namespace tavik::otptool {

// Formats figures through printf's %g, with very small probabilities given as a bound.
std::string significant(double v, int digits) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    // A negative zero prints as "-0"; only that exact text becomes "0".
    return text[0] == '-' && text[1] == '0' && text[2] == '\0' ? "0" : text;
}

std::string p_value_text(double p) {
    if (p < kSmallestShownP) return "< " + significant(kSmallestShownP, 3);
    return significant(p, 3);
}

}  // namespace tavik::otptool
