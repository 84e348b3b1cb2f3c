// SPDX-License-Identifier: Apache-2.0
#include "lot_statistics.h"

#include <algorithm>
#include <cmath>

namespace tavik::otptool {

namespace {

// Percentile `p` (0 to 100] by nearest rank: the value of rank
// ceil(p / 100 × n), at least rank 1, moved into its sorted place.
double rank_value(std::vector<double>& values, double p) {
    const double n = static_cast<double>(values.size());
    const std::size_t rank = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(p / 100.0 * n)));
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(std::min(rank, values.size()) - 1);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

}  // namespace

// Selection instead of a full sort: a lot of a million modules has 28 values to describe.
value_description describe(std::vector<double>& values) {
    value_description d;
    d.count = values.size();
    if (values.empty()) return d;
    double sum = 0;
    for (const double v : values) sum += v;
    d.mean = sum / static_cast<double>(d.count);
    if (d.count >= 2) {
        double squares = 0;
        for (const double v : values) squares += (v - d.mean) * (v - d.mean);
        d.sd = std::sqrt(squares / static_cast<double>(d.count - 1));
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    d.min = *lo;
    d.max = *hi;
    d.p1 = rank_value(values, 1);
    d.p50 = rank_value(values, 50);
    d.p99 = rank_value(values, 99);
    for (double& v : values) v = std::fabs(v - d.p50);
    d.mad = rank_value(values, 50);
    return d;
}

std::optional<double> outlier_threshold(const value_description& d) {
    if (d.count == 0 || !(d.mad > 0)) return std::nullopt;
    return kOutlierSigmas * kMadToSigma * d.mad;
}

axis_scale scale_of(const value_description& d) {
    axis_scale a{d.p50, std::nullopt};
    if (d.count > 0 && d.mad > 0) a.unit = kMadToSigma * d.mad;
    return a;
}

double scaled_distance(std::span<const axis_scale> axes, std::span<const double> point) {
    double sum = 0;
    for (std::size_t i = 0; i < axes.size(); ++i) {
        if (!axes[i].unit) continue;
        const double z = (point[i] - axes[i].centre) / *axes[i].unit;
        sum += z * z;
    }
    return std::sqrt(sum);
}

}  // namespace tavik::otptool
