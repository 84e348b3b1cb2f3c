// SPDX-License-Identifier: Apache-2.0
#include "statistics/control_chart.h"

#include <algorithm>
#include <cmath>

#include "chart_constants.h"
#include "statistics/capability.h"

namespace tavik::otptool::statistics {

// Turns subgroup summaries into the points of a mean chart or an sd chart, each with its centre, 3
// sigma limits and z. The basis supplies the grand mean, sigma and the fixed variance terms, and
// lot_basis can derive one from the subgroups themselves. point_of picks the formula for the kind,
// and control_chart::point calls it afresh on each request. The fixed terms are summed here and
// floored at 0, so a negative total can't reduce the variance of a mean.
double fixed_variance(const chart_basis& basis) {
    double v = 0;
    for (const variance_term& t : basis.fixed_terms) v += t.coefficient * t.mean_square;
    return std::max(0.0, v);
}

namespace {

// Only the sigma part shrinks with subgroup size. With sigma 2, n = 4 and fixed variance 3, spread
// is sqrt(1 + 3) = 2, so the limits lie 6 either side of the grand mean.
chart_point mean_point(const summary& s, const chart_basis& basis) {
    chart_point p{0, s.n, 0, 0, 0, 0, std::nullopt};
    if (s.n < 1) return p;
    const double spread = std::sqrt(basis.sigma * basis.sigma / static_cast<double>(s.n) + fixed_variance(basis));
    p.value = s.mean;
    p.centre = basis.grand_mean;
    p.lower = basis.grand_mean - 3 * spread;
    p.upper = basis.grand_mean + 3 * spread;
    if (spread > 0) p.z = (s.mean - basis.grand_mean) / spread;
    return p;
}

chart_point sd_point(const summary& s, const chart_basis& basis) {
    chart_point p{0, s.n, 0, 0, 0, 0, std::nullopt};
    // An sd needs two values, and ln c4 has n - 1 as a divisor. The point returned has no z, so
    // the chart rules pass over it.
    if (s.n < 2 || !s.sd) return p;
    // c4 once per run of one subgroup size (runs of N modules are all of
    // one size but the last), on each thread: c4 itself and √(1 - c4²), the
    // latter without the cancellation of two numbers near 1.
    thread_local std::size_t sized = 0;
    thread_local double c4_of_size = 0, spread_of_size = 0;
    if (s.n != sized) {
        const double ln_c4 = log_c4(static_cast<double>(s.n));
        c4_of_size = std::exp(ln_c4);
        spread_of_size = std::sqrt(-std::expm1(2 * ln_c4));
        sized = s.n;
    }
    const double spread = basis.sigma * spread_of_size;
    p.value = *s.sd;
    p.centre = c4_of_size * basis.sigma;
    // An sd can't be negative, so the limit stops at 0. For n = 2 and sigma 1 the centre is about
    // 0.798 and the spread 0.603, which would put it near -1.01.
    p.lower = std::max(0.0, p.centre - 3 * spread);
    p.upper = p.centre + 3 * spread;
    if (spread > 0) p.z = (*s.sd - p.centre) / spread;
    return p;
}

}  // namespace

chart_point point_of(chart_kind kind, const chart_basis& basis, const summary& s, std::size_t subgroup, bool in_basis) {
    chart_point p = kind == chart_kind::mean ? mean_point(s, basis) : sd_point(s, basis);
    p.subgroup = subgroup;
    p.in_basis = in_basis;
    return p;
}

chart_point control_chart::point(std::size_t i) const {
    // The binary search needs set_aside in rising order; otherwise in_basis can come out wrong
    // without any error.
    return point_of(kind, basis, subgroups[i], i, !std::binary_search(set_aside.begin(), set_aside.end(), i));
}

namespace {

control_chart drawn(chart_kind kind, std::span<const summary> subgroups, chart_basis basis) {
    control_chart chart{kind, std::move(basis), subgroups};
    for (std::size_t i = 0; i < subgroups.size(); ++i) chart.standardised += chart.point(i).z ? 1 : 0;
    return chart;
}

}  // namespace

control_chart mean_chart(std::span<const summary> subgroups, chart_basis basis) {
    return drawn(chart_kind::mean, subgroups, std::move(basis));
}

control_chart sd_chart(std::span<const summary> subgroups, chart_basis basis) {
    return drawn(chart_kind::sd, subgroups, std::move(basis));
}

std::optional<chart_basis> lot_basis(std::span<const summary> subgroups) {
    const std::optional<pooled_sigma> pooled = pool_within_subgroups(subgroups);
    if (!pooled) return std::nullopt;
    double weighted = 0;
    std::size_t n = 0;
    for (const summary& s : subgroups) {
        // Weighting by size makes this the mean of all values: sizes 4 and 1 with means 10 and 20
        // give 12, not 15.
        weighted += static_cast<double>(s.n) * s.mean;
        n += s.n;
    }
    return chart_basis{weighted / static_cast<double>(n), pooled->sigma, pooled->d, true, n};
}

}  // namespace tavik::otptool::statistics
