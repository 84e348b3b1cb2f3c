// SPDX-License-Identifier: Apache-2.0
// The driver's own limits as the lot view counts and draws them: the golden
// limit of the white-balance test and the autofocus strokes the range test
// accepts, both taken from the format's tests. They serve views the driver
// does not make (how many modules of a lot lie beyond, where a histogram
// draws the line); the verdict of each image is always the driver's own bit.
#pragma once

#include <cmath>
#include <cstdint>

#include "format/calibration.h"

namespace tavik::otptool::lot_limits {

inline constexpr float kGoldenLimit = otp::kGoldenLimit;

namespace detail {
// The first stroke at or after `from` whose range test gives `in_range`.
constexpr int32_t first_stroke(int32_t from, bool in_range) {
    int32_t stroke = from;
    while (otp::af_stroke_in_range(stroke) != in_range) ++stroke;
    return stroke;
}
}  // namespace detail

// The strokes the range test accepts form one run, kStrokeLow to kStrokeHigh.
inline constexpr int32_t kStrokeLow = detail::first_stroke(INT16_MIN * 2, true);
inline constexpr int32_t kStrokeHigh = detail::first_stroke(kStrokeLow, false) - 1;

inline bool deviation_beyond(float deviation) { return otp::beyond_golden_limit(deviation); }
inline bool signed_deviation_beyond(float deviation) { return otp::beyond_golden_limit(std::fabs(deviation)); }
inline bool stroke_beyond(int32_t stroke) { return !otp::af_stroke_in_range(stroke); }

}  // namespace tavik::otptool::lot_limits
