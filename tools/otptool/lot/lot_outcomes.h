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

// The bit a section sets when it passes its checksum but fails a
// plausibility test (the white-balance golden limit, the autofocus range);
// 0 for a section without one.
uint32_t limit_bit(otp::section_id id);

// What the driver's status makes of an accepted section: beyond_limit when
// its limit bit is set, ok otherwise.
section_outcome_code accepted_outcome(const otp::section_layout& s, uint32_t status);

// Every section's outcome; all none when the driver published no status.
section_outcomes section_outcomes_of(const run_result& run);


}  // namespace tavik::otptool
