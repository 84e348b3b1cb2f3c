// SPDX-License-Identifier: Apache-2.0
// The statistics of the lot view over plain numbers: the description of one
// value across the lot, outliers by the median absolute deviation, and the
// distance of a point from the lot's centre in units of its spread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tavik::otptool {

// 1.4826 × MAD estimates the standard deviation of normally spread values;
// a value more than five such deviations from the median is an outlier.
inline constexpr double kMadToSigma = 1.4826;
inline constexpr double kOutlierSigmas = 5.0;

struct value_description {
    std::size_t count = 0;
    double mean = 0;
    std::optional<double> sd;  // sample standard deviation; none below two values
    double min = 0, p1 = 0, p50 = 0, p99 = 0, max = 0;
    double mad = 0;  // median absolute deviation from p50
};

// Count, mean, sd, min, percentiles 1/50/99, max and MAD; `values` is
// reordered. An empty list gives count 0 and nothing else. Floats give the
// description of the same values held as doubles, in half the memory.
value_description describe(std::vector<double>& values);
value_description describe(std::vector<float>& values);

// The outlier threshold |x - median| for a description: none when the value
// has no spread (MAD 0) or no values.
std::optional<double> outlier_threshold(const value_description& d);

// The scale of one axis for distances from the centre: 1.4826 × MAD, or
// none when the axis has no spread (it then adds nothing to a distance).
struct axis_scale {
    double centre;
    std::optional<double> unit;
};
axis_scale scale_of(const value_description& d);

// sqrt of the sum over axes of ((x - centre) / unit)²; axes without a unit add nothing.
double scaled_distance(std::span<const axis_scale> axes, std::span<const double> point);

}  // namespace tavik::otptool
