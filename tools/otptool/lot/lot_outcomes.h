// SPDX-License-Identifier: Apache-2.0
// What became of each section of a module, in the lot's words, and whether
// the image is blank. The driver's result decides (its status bits); the
// format's reading of the section only tells a failed one apart: cut short,
// empty (flag not 1) or invalid.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "format/otp_layout.h"
#include "image_run.h"

namespace tavik::otptool {

enum class section_outcome_code : uint8_t { none, ok, empty, invalid, beyond_limit, cut_short };
inline constexpr std::size_t kOutcomeCodes = 6;

// "ok", "empty", "invalid", "beyond_limit", "cut_short"; "" for none.
const char* outcome_name(section_outcome_code code);

using section_outcomes = std::array<section_outcome_code, otp::kSectionCount>;

// Every section's outcome; all none when the driver published no status.
section_outcomes section_outcomes_of(const run_result& run);


}  // namespace tavik::otptool
