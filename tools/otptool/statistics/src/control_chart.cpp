// SPDX-License-Identifier: Apache-2.0
#include "statistics/control_chart.h"

#include <algorithm>
#include <cmath>

#include "chart_constants.h"
#include "statistics/capability.h"

namespace tavik::otptool::statistics {

double fixed_variance(const chart_basis& basis) {
    double v = 0;
    for (const variance_term& t : basis.fixed_terms) v += t.coefficient * t.mean_square;
    return std::max(0.0, v);
}

control_chart mean_chart(std::span<const summary> subgroups, chart_basis basis) {
    control_chart chart{chart_kind::mean, basis, {}};
    chart.points.reserve(subgroups.size());
    const double fixed = fixed_variance(basis);
    for (std::size_t i = 0; i < subgroups.size(); ++i) {
        const summary& s = subgroups[i];
        chart_point p{i, s.n, 0, 0, 0, 0, std::nullopt};
        if (s.n >= 1) {
            const double spread = std::sqrt(basis.sigma * basis.sigma / static_cast<double>(s.n) + fixed);
            p.value = s.mean;
            p.centre = basis.grand_mean;
            p.lower = basis.grand_mean - 3 * spread;
            p.upper = basis.grand_mean + 3 * spread;
            if (spread > 0) p.z = (s.mean - basis.grand_mean) / spread;
        }
        chart.points.push_back(p);
    }
    return chart;
}

control_chart sd_chart(std::span<const summary> subgroups, chart_basis basis) {
    control_chart chart{chart_kind::sd, basis, {}};
    chart.points.reserve(subgroups.size());
    // c4 once per subgroup size: runs of N modules are all of one size but the last.
    std::size_t sized = 0;
    double ln_c4 = 0;
    for (std::size_t i = 0; i < subgroups.size(); ++i) {
        const summary& s = subgroups[i];
        chart_point p{i, s.n, 0, 0, 0, 0, std::nullopt};
        if (s.n >= 2 && s.sd) {
            if (s.n != sized) {
                ln_c4 = log_c4(static_cast<double>(s.n));
                sized = s.n;
            }
            // 1 - c4² without the cancellation of two numbers near 1.
            const double spread = basis.sigma * std::sqrt(-std::expm1(2 * ln_c4));
            p.value = *s.sd;
            p.centre = std::exp(ln_c4) * basis.sigma;
            p.lower = std::max(0.0, p.centre - 3 * spread);
            p.upper = p.centre + 3 * spread;
            if (spread > 0) p.z = (*s.sd - p.centre) / spread;
        }
        chart.points.push_back(p);
    }
    return chart;
}

std::optional<chart_basis> lot_basis(std::span<const summary> subgroups) {
    const std::optional<pooled_sigma> pooled = pool_within_subgroups(subgroups);
    if (!pooled) return std::nullopt;
    double weighted = 0;
    std::size_t n = 0;
    for (const summary& s : subgroups) {
        weighted += static_cast<double>(s.n) * s.mean;
        n += s.n;
    }
    return chart_basis{weighted / static_cast<double>(n), pooled->sigma, pooled->d, true, n};
}

}  // namespace tavik::otptool::statistics
