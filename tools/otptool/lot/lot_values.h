// SPDX-License-Identifier: Apache-2.0
// The calibration values the lot view summarises, one column each, in the
// order of the CSV: how to take each from a row and which limit applies.
#pragma once

#include <cstddef>
#include <optional>

#include "format/otp_layout.h"
#include "lot_row.h"

namespace tavik::otptool {

enum class value_limit : uint8_t {
    none,
    golden_deviation,  // beyond: above the golden limit
    signed_golden_deviation,  // beyond: below minus or above plus the golden limit
    stroke,            // beyond: outside the stroke the range test accepts
    golden_rg,         // no count; histograms draw the golden r/g ± the limit
    golden_bg,
};

struct value_column {
    const char* name;   // as in the CSV header
    const char* label;  // for people
    std::optional<double> (*get)(const lot_row& row);
    value_limit limit;
    otp::section_id section;  // the section it is decoded from: its outcome says whether the driver passed it
};

inline constexpr std::size_t kValueCount = 30;
extern const value_column kValueColumns[kValueCount];

// The index of a column by name; kValueCount when there is none.
std::size_t value_index(const char* name);

}  // namespace tavik::otptool
