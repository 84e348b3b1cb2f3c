// SPDX-License-Identifier: Apache-2.0
// Whether a set of values could come from a normal spread, by the
// Anderson–Darling test with the mean and the variance taken from the
// values: what says whether a share expected beyond a limit from a normal
// spread can be believed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tavik::otptool::statistics {

// The test needs this many values: below it the p approximation is not given.
inline constexpr std::size_t kMinNormalityValues = 8;
// An expected share is not trusted when the test's p is below this.
inline constexpr double kNormalitySignificance = 0.001;

struct normality_test {
    std::size_t n;
    double a2;       // A², Anderson and Darling's statistic
    double a2_star;  // Stephens' A*² = A²(1 + 0.75/n + 2.25/n²)
    double p;        // of A*² under normality, D'Agostino and Stephens' approximation
};

// Absent for fewer than kMinNormalityValues values, a standard deviation of
// 0, or a value that is not finite.
std::optional<normality_test> anderson_darling_normal(std::span<const double> values);

// Values read to a resolution, made continuous again: sorted, each run of k
// equal values v spread evenly over v ± h/2 (at v − h/2 + (j + ½) h / k),
// h the smallest gap between two different values. A ratio stored in
// 1/1023 steps, eight steps to its sigma, holds runs of dozens of equal
// values that the test would otherwise read as a departure from normality.
std::vector<double> spread_over_resolution(std::span<const double> values);
// The same of floats, each widened exactly first.
std::vector<double> spread_over_resolution(std::span<const float> values);

}  // namespace tavik::otptool::statistics
