// SPDX-License-Identifier: Apache-2.0
// A module's production date as every output shows it, YYYY-MM-DD: the lot's
// subgroups and CSV column, the decode text and JSON, the report page. The
// format decides whether the three date bytes form a date; bytes that form
// none have no text.
#pragma once

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "calibration_values.h"
#include "format/production_date.h"

namespace tavik::otptool {

inline otp::production_date date_of(const module_info_values& m) {
    return otp::production_date_of(m.year, m.month, m.day);
}

// `value` in decimal at `out`, after zeros up to `width` digits; the end.
inline char* zero_padded(char* out, unsigned value, int width) {
    char digits[10];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (int count = static_cast<int>(end - digits); count < width; ++count) *out++ = '0';
    return std::copy(static_cast<const char*>(digits), end, out);
}

inline std::optional<std::string> date_text(const otp::production_date& d) {
    if (!d.valid) return std::nullopt;
    char text[32];
    char* at = zero_padded(text, d.year, 4);
    *at++ = '-';
    at = zero_padded(at, d.month, 2);
    *at++ = '-';
    at = zero_padded(at, d.day, 2);
    return std::string(text, at);
}

}  // namespace tavik::otptool
