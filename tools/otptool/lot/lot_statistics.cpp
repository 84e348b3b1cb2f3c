// SPDX-License-Identifier: Apache-2.0
#include "lot_statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace tavik::otptool {

namespace {

// The rank of percentile `p` (0 to 100] among n values by nearest rank:
// ceil(p / 100 × n), at least 1, at most n; from 0.
std::size_t rank_of(std::size_t n, double p) {
    const std::size_t rank = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(n))));
    return std::min(rank, n) - 1;
}

// The values of the ranks `ranks` (rising) by `before`, each moved into
// its sorted place. Once one rank is in place the values after it are those
// of the higher ranks, so that each selection after the first looks only there.
template <typename T, std::size_t N, typename Before>
std::array<T, N> rank_values(std::vector<T>& values, const std::array<std::size_t, N>& ranks, Before before) {
    std::array<T, N> out{};
    auto from = values.begin();
    for (std::size_t k = 0; k < N; ++k) {
        const auto at = values.begin() + static_cast<std::ptrdiff_t>(ranks[k]);
        if (at >= from) {
            std::nth_element(from, at, values.end(), before);
            from = at + 1;
        }
        out[k] = *at;
    }
    return out;
}

// Every figure is taken in double whatever T: a float value is widened
// exactly, so that its description is that of the same values held as doubles.
template <typename T>
value_description describe_values(std::vector<T>& values) {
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
    const std::size_t n = values.size();
    const std::array<T, 3> p = rank_values(values, std::array{rank_of(n, 1), rank_of(n, 50), rank_of(n, 99)}, std::less<T>());
    d.p1 = p[0];
    d.p50 = p[1];
    d.p99 = p[2];
    // The median of |x - p50|, each distance taken in double as it is
    // compared: the value whose distance is of that rank gives it.
    const double centre = d.p50;
    const auto nearer = [centre](double a, double b) { return std::fabs(a - centre) < std::fabs(b - centre); };
    d.mad = std::fabs(static_cast<double>(rank_values(values, std::array{rank_of(n, 50)}, nearer)[0]) - centre);
    return d;
}

}  // namespace

// Selection instead of a full sort: a lot of a million modules has 28 values to describe.
value_description describe(std::vector<double>& values) { return describe_values(values); }
value_description describe(std::vector<float>& values) { return describe_values(values); }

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
