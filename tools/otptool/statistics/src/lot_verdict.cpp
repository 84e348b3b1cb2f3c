#include "statistics/lot_verdict.h"

#include <algorithm>
#include <cmath>

#include "statistics/distributions.h"

namespace tavik::otptool::statistics {

namespace {

constexpr double kSqrtHalf = 0.707106781186547524400844362105;

// P(|Z| >= |z|) for a standard normal Z.
double two_sided_normal(double z) { return std::erfc(std::fabs(z) * kSqrtHalf); }

// The two-sided probability of a subgroup's standard deviation under the
// chart's σ̂: (n - 1) s² / σ̂² is chi-square with n - 1 degrees of freedom.
double two_sided_sd(const chart_point& p, double sigma) {
    const double k = static_cast<double>(p.n - 1);
    const double ratio = p.value / sigma;
    const double q = k * ratio * ratio;
    const double lower = chi_square_cdf(q, k), upper = chi_square_upper_tail(q, k);
    return std::min(1.0, 2 * std::min(lower, upper));
}

bool drift_tested(const control_chart& c) {
    if (c.kind != chart_kind::mean) return false;
    return std::count_if(c.points.begin(), c.points.end(), [](const chart_point& p) { return p.z.has_value(); }) >= 3;
}

// The slope of the subgroup means over the subgroups' indices by least squares
// weighted by nᵢ, and its z against σ̂: Var(slope) = σ̂² / Σnᵢ(tᵢ - t̄)².
struct slope_fit {
    double slope;
    double z;
    std::size_t first, last;
};
slope_fit fit_slope(const control_chart& c) {
    double weight = 0, t_sum = 0;
    std::size_t first = 0, last = 0;
    bool any = false;
    for (const chart_point& p : c.points) {
        if (!p.z) continue;
        const double n = static_cast<double>(p.n);
        weight += n;
        t_sum += n * static_cast<double>(p.subgroup);
        if (!any) first = p.subgroup;
        last = p.subgroup;
        any = true;
    }
    const double t_mean = t_sum / weight;
    double sxx = 0, sxy = 0;
    for (const chart_point& p : c.points) {
        if (!p.z) continue;
        const double n = static_cast<double>(p.n), dt = static_cast<double>(p.subgroup) - t_mean;
        sxx += n * dt * dt;
        sxy += n * dt * (p.value - c.basis.grand_mean);
    }
    const double slope = sxy / sxx;
    return {slope, slope * std::sqrt(sxx) / c.basis.sigma, first, last};
}

}  // namespace

lot_verdict judge_lot(std::span<const control_chart> charts, double alpha) {
    lot_verdict v{alpha, 0, 0, 0, 0, 0, {}};
    for (const control_chart& c : charts) {
        v.points_judged += static_cast<std::size_t>(
            std::count_if(c.points.begin(), c.points.end(), [](const chart_point& p) { return p.z.has_value(); }));
        if (drift_tested(c)) ++v.drift_charts;
    }
    if (v.points_judged > 0) {
        v.point_p = alpha / 2 / static_cast<double>(v.points_judged);
        v.mean_z = normal_upper_quantile(v.point_p / 2);
    }
    if (v.drift_charts > 0) v.drift_p = alpha / 2 / static_cast<double>(v.drift_charts);

    for (std::size_t i = 0; i < charts.size(); ++i) {
        const control_chart& c = charts[i];
        for (const chart_point& p : c.points) {
            if (!p.z) continue;
            const double prob = c.kind == chart_kind::mean ? two_sided_normal(*p.z) : two_sided_sd(p, c.basis.sigma);
            if (prob < v.point_p)
                v.findings.push_back({finding_kind::point_beyond_widened_limits, i, p.subgroup, p.subgroup, *p.z, prob, 0});
        }
    }
    for (std::size_t i = 0; i < charts.size(); ++i) {
        if (!drift_tested(charts[i])) continue;
        const slope_fit f = fit_slope(charts[i]);
        const double prob = two_sided_normal(f.z);
        if (prob < v.drift_p) v.findings.push_back({finding_kind::drift, i, f.first, f.last, f.z, prob, f.slope});
    }
    return v;
}

std::vector<std::optional<widened_limits>> widened_limits_of(const control_chart& chart, const lot_verdict& verdict) {
    std::vector<std::optional<widened_limits>> out;
    out.reserve(chart.points.size());
    for (const chart_point& p : chart.points) {
        if (!p.z || !(verdict.point_p > 0)) {
            out.emplace_back();
            continue;
        }
        const double sigma = chart.basis.sigma;
        if (chart.kind == chart_kind::mean) {
            const double half = verdict.mean_z * sigma / std::sqrt(static_cast<double>(p.n));
            out.push_back(widened_limits{chart.basis.grand_mean - half, chart.basis.grand_mean + half});
        } else {
            const double k = static_cast<double>(p.n - 1);
            out.push_back(widened_limits{sigma * std::sqrt(chi_square_quantile(verdict.point_p / 2, k) / k),
                                         sigma * std::sqrt(chi_square_upper_quantile(verdict.point_p / 2, k) / k)});
        }
    }
    return out;
}

}  // namespace tavik::otptool::statistics
