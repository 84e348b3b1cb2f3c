// The driver's own limits as the lot view counts and draws them: the golden
// limit of the white-balance test and the autofocus stroke the range test
// accepts. They restate the driver's tests for views the driver does not
// make (how many modules of a lot lie beyond, where a histogram draws the
// line); the verdict of each image is always the driver's own bit.
#pragma once

#include <cstdint>

namespace tavik::otptool::lot_limits {

// A deviation |module - golden| / golden fails when it is greater.
inline constexpr float kGoldenLimit = 0.15f;

// The stroke macro - infinity passes when it is above 0 and a fifth of it
// (in single precision) stays below 1023: 1 to 5114.
inline constexpr int32_t kStrokeLow = 1;
inline constexpr int32_t kStrokeHigh = 5114;

inline bool deviation_beyond(float deviation) { return deviation > kGoldenLimit; }
inline bool stroke_beyond(int32_t stroke) { return stroke < kStrokeLow || stroke > kStrokeHigh; }

}  // namespace tavik::otptool::lot_limits
