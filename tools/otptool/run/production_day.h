// SPDX-License-Identifier: Apache-2.0
// A module's production date as every output shows it, YYYY-MM-DD: the lot's
// subgroups and CSV column, the decode text and JSON, the report page. The
// format decides whether the three date bytes form a date; bytes that form
// none have no text.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "calibration_values.h"
#include "format/production_date.h"

namespace tavik::otptool {

inline otp::production_date date_of(const module_info_values& m) {
    return otp::production_date_of(m.year, m.month, m.day);
}

inline std::optional<std::string> date_text(const otp::production_date& d) {
    if (!d.valid) return std::nullopt;
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{d.year}, unsigned{d.month}, unsigned{d.day});
    return text;
}

}  // namespace tavik::otptool
