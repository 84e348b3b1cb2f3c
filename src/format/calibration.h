// SPDX-License-Identifier: Apache-2.0
// The calibration arithmetic of the decoders, as pure functions with the
// exact precision and rounding of each step. Every multiply and add rounds on
// its own (the build passes -ffp-contract=off), so the results are the same
// bit for bit on every core.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavik::otp {

// ---- White balance ------------------------------------------------------

// A deviation from the golden sample fails only when greater than this, in
// single precision.
inline constexpr float kGoldenLimit = 0.15f;

// A ratio word w becomes (w - 0.5) / 1023: the word is widened to single,
// then to double, the subtraction and division run in double, and the result
// is rounded to single.
inline constexpr double kWbRatioOffset = 0.5;
inline constexpr double kWbRatioDivisor = 1023.0;
constexpr float wb_ratio(uint16_t word) {
    const double widened = static_cast<double>(static_cast<float>(word));
    return static_cast<float>((widened - kWbRatioOffset) / kWbRatioDivisor);
}

// The word, unrounded, whose ratio is `ratio`: what a module maker stores
// for a wanted ratio. One word is 1 / 1023 of a ratio.
constexpr double wb_word_for_ratio(double ratio) { return ratio * kWbRatioDivisor + kWbRatioOffset; }

// |module - golden| / |golden| in single precision. The golden ratio of word 0
// is negative; dividing by its magnitude keeps that channel testable.
inline float golden_deviation(float module, float golden) { return std::fabs(module - golden) / std::fabs(golden); }

constexpr bool beyond_golden_limit(float deviation) { return deviation > kGoldenLimit; }

// The signed deviation (module - golden) / |golden| in single precision, the
// same two roundings as golden_deviation: its magnitude is that deviation bit
// for bit, so it lies beyond -kGoldenLimit or +kGoldenLimit exactly when the
// limit test fails. Positive when the module's ratio is above its golden.
inline float signed_golden_deviation(float module, float golden) { return (module - golden) / std::fabs(golden); }

// The white-balance limit test: r/g first, b/g only when r/g is within.
inline bool wb_beyond_limit(float rg, float golden_rg, float bg, float golden_bg) {
    return beyond_golden_limit(golden_deviation(rg, golden_rg)) || beyond_golden_limit(golden_deviation(bg, golden_bg));
}

// The record's green balance gain: the reciprocal of the module's gr/gb.
constexpr float gr_over_gb_gain(float grgb) { return 1.0f / grgb; }

// ---- Autofocus ----------------------------------------------------------

inline constexpr float kAfRangeFactor = 0.2f;     // single precision
inline constexpr float kAfRangeLimit = 1023.0f;   // fails when stroke * factor is not below it
inline constexpr double kAfInfinityMargin = -0.17;  // double precision
inline constexpr double kAfMacroMargin = 0.18;
inline constexpr int32_t kAfMacroCeiling = 1023;  // for every margined macro code of 1024 or more
inline constexpr int32_t kAfInfinityFloor = 0;

// The actuator's stroke: macro minus infinity, both read as signed words.
constexpr int32_t af_stroke(int16_t macro, int16_t infinity) {
    return static_cast<int32_t>(macro) - static_cast<int32_t>(infinity);
}

// The stroke must be positive and a fifth of it below 1023.
constexpr bool af_stroke_in_range(int32_t stroke) {
    return stroke > 0 && static_cast<float>(stroke) * kAfRangeFactor < kAfRangeLimit;
}

// code + stroke * factor with two roundings (no fused multiply-add), then
// truncated toward zero.
constexpr int32_t af_with_margin(int32_t code, int32_t stroke, double factor) {
    const double product = static_cast<double>(stroke) * factor;
    return static_cast<int32_t>(static_cast<double>(code) + product);
}

// A margined code that escapes the ceiling and floor still has to fit the
// signed 16-bit member; it saturates instead of wrapping.
constexpr int16_t af_saturate(int32_t code) {
    return static_cast<int16_t>(std::clamp<int32_t>(code, INT16_MIN, INT16_MAX));
}

struct af_codes {
    int32_t stroke;
    bool in_range;
    int16_t macro;     // widened by the macro margin, at most the ceiling
    int16_t infinity;  // widened by the infinity margin, at least the floor; also the starting code
};

// The codes the record keeps for the macro and infinity words as read.
constexpr af_codes af_margined(int16_t macro, int16_t infinity) {
    const int32_t stroke = af_stroke(macro, infinity);
    return {
        .stroke = stroke,
        .in_range = af_stroke_in_range(stroke),
        .macro = af_saturate(std::min(af_with_margin(macro, stroke, kAfMacroMargin), kAfMacroCeiling)),
        .infinity = af_saturate(std::max(af_with_margin(infinity, stroke, kAfInfinityMargin), kAfInfinityFloor)),
    };
}

// ---- Lens shading and PDAF ----------------------------------------------

// A mesh word is its gain as a single-precision float, unscaled.
constexpr float lsc_gain(uint16_t word) { return static_cast<float>(word); }

// A PDCCC coefficient is the word read as two's complement.
constexpr int16_t pdccc_coefficient(uint16_t word) { return static_cast<int16_t>(word); }

}  // namespace tavik::otp
