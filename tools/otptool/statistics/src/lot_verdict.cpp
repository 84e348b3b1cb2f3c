// SPDX-License-Identifier: Apache-2.0
#include "statistics/lot_verdict.h"

#include <algorithm>
#include <cmath>

#include "statistics/capability.h"
#include "statistics/distributions.h"

namespace tavik::otptool::statistics {

namespace {

// s_p, the pooled standard deviation behind σ̂ (σ̂ itself when it is taken as exact).
double pooled_sd(const chart_basis& b) {
    return b.df ? b.sigma * c4(static_cast<double>(*b.df) + 1) : b.sigma;
}

// P(|T| >= |t|) for Student's t with the basis's degrees of freedom, or the normal.
double two_sided(double t, const chart_basis& b) {
    return b.df ? student_t_two_sided(t, static_cast<double>(*b.df)) : 2 * normal_upper_tail(std::fabs(t));
}

// What an S point's spread is compared with: a variance and its degrees of
// freedom (none: exact). For a lot's own σ̂, the other subgroups' pooled
// variance, which a subgroup's own spread has no part in.
struct reference_variance {
    double variance;
    std::optional<double> df;
};
std::optional<reference_variance> reference_for(const chart_point& p, const chart_basis& b) {
    const double sp = pooled_sd(b);
    if (!b.df) return reference_variance{sp * sp, std::nullopt};
    if (!b.own || !p.in_basis) return reference_variance{sp * sp, static_cast<double>(*b.df)};
    const double own = static_cast<double>(p.n - 1), d = static_cast<double>(*b.df);
    const double rest = d - own;
    if (!(rest >= 1)) return std::nullopt;
    const double variance = (d * sp * sp - own * p.value * p.value) / rest;
    if (!(variance > 0)) return std::nullopt;
    return reference_variance{variance, rest};
}

double two_sided_sd(const chart_point& p, const chart_basis& b) {
    const std::optional<reference_variance> r = reference_for(p, b);
    if (!r) return 1;
    const double k = static_cast<double>(p.n - 1);
    const double ratio = p.value * p.value / r->variance;
    double lower, upper;
    if (r->df) {
        lower = f_cdf(ratio, k, *r->df);
        upper = f_upper_tail(ratio, k, *r->df);
    } else {
        lower = chi_square_cdf(k * ratio, k);
        upper = chi_square_upper_tail(k * ratio, k);
    }
    return std::min(1.0, 2 * std::min(lower, upper));
}

// The spread of x̄ᵢ - x̿ in units of σ: 1 / √nᵢ, or for a subgroup that had
// no part in x̿ (set aside, N values behind x̿) √(1 / nᵢ + 1 / N), the two
// means being independent.
double mean_spread(const chart_point& p, const chart_basis& b) {
    const double n = static_cast<double>(p.n);
    if (p.in_basis || b.values == 0) return 1 / std::sqrt(n);
    return std::sqrt(1 / n + 1 / static_cast<double>(b.values));
}

// Against a frozen basis with fixed terms, an X̄ point's variance
// V = Σ cⱼ Mⱼ + s_p² / nᵢ is a combination of independent mean squares, and
// t = (x̄ᵢ − x̿) / √V is taken as Student's t with Satterthwaite's degrees of
// freedom, V² / (Σ (cⱼ Mⱼ)² / dfⱼ + (s_p² / nᵢ)² / d) (Satterthwaite,
// Biometrics Bulletin 2, 1946).
struct frozen_spread {
    double variance;
    double df;
};
frozen_spread frozen_spread_of(const chart_point& p, const chart_basis& b) {
    const double sp = pooled_sd(b);
    double within = sp * sp / static_cast<double>(p.n);
    double variance = 0, denominator = 0;
    for (const variance_term& t : b.fixed_terms) {
        const double part = t.coefficient * t.mean_square;
        if (t.within) {
            within += part;
            continue;
        }
        variance += part;
        denominator += part * part / t.df;
    }
    variance += within;
    if (b.df) denominator += within * within / static_cast<double>(*b.df);
    return {variance, denominator > 0 ? variance * variance / denominator : INFINITY};
}

double two_sided_mean(const chart_point& p, const chart_basis& b) {
    if (!b.fixed_terms.empty()) {
        const frozen_spread f = frozen_spread_of(p, b);
        const double t = (p.value - b.grand_mean) / std::sqrt(f.variance);
        return std::isfinite(f.df) ? student_t_two_sided(t, f.df) : 2 * normal_upper_tail(std::fabs(t));
    }
    const double t = (p.value - b.grand_mean) / (pooled_sd(b) * mean_spread(p, b));
    return two_sided(t, b);
}

std::size_t count_z(const control_chart& c) {
    return static_cast<std::size_t>(
        std::count_if(c.points.begin(), c.points.end(), [](const chart_point& p) { return p.z.has_value(); }));
}

bool drift_tested(const control_chart& c) {
    if (c.kind != chart_kind::mean) return false;
    return std::count_if(c.points.begin(), c.points.end(),
                         [&](const chart_point& p) { return p.in_basis && point_judged(c, p); }) >= 3;
}

// The slope of the subgroup means over the subgroups' indices by least squares
// weighted by nᵢ, and its standardised value: Var(slope) = σ² / Σnᵢ(tᵢ - t̄)².
struct slope_fit {
    double slope;
    double t;
    std::size_t first, last;
};
slope_fit fit_slope(const control_chart& c) {
    double weight = 0, t_sum = 0;
    std::size_t first = 0, last = 0;
    bool any = false;
    for (const chart_point& p : c.points) {
        if (!p.in_basis || !point_judged(c, p)) continue;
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
        if (!p.in_basis || !point_judged(c, p)) continue;
        const double n = static_cast<double>(p.n), dt = static_cast<double>(p.subgroup) - t_mean;
        sxx += n * dt * dt;
        sxy += n * dt * (p.value - c.basis.grand_mean);
    }
    const double slope = sxy / sxx;
    // Var(b) = s_p² / Sxx + σ̂_d² Σnᵢ²(tᵢ − t̄)² / Sxx², σ̂_d² between the
    // subgroups of a lot (0 against the lot's own basis).
    double day_weight = 0;
    for (const chart_point& p : c.points) {
        if (!p.in_basis || !point_judged(c, p)) continue;
        const double n = static_cast<double>(p.n), dt = static_cast<double>(p.subgroup) - t_mean;
        day_weight += n * n * dt * dt;
    }
    const double sp = pooled_sd(c.basis);
    const double variance = sp * sp / sxx + c.basis.subgroup_variance * day_weight / (sxx * sxx);
    return {slope, slope / std::sqrt(variance), first, last};
}

}  // namespace

bool point_judged(const control_chart& c, const chart_point& p) {
    if (!p.z) return false;
    // Against its own lot, the mean of a chart's only subgroup is x̿ itself.
    if (c.kind == chart_kind::mean) return !c.basis.own || count_z(c) >= 2;
    return reference_for(p, c.basis).has_value();
}

double point_probability(const control_chart& c, const chart_point& p) {
    if (!point_judged(c, p)) return 1;
    return c.kind == chart_kind::mean ? two_sided_mean(p, c.basis) : two_sided_sd(p, c.basis);
}

double point_threshold(std::size_t points_judged, double alpha) {
    return points_judged > 0 ? alpha / 2 / static_cast<double>(points_judged) : 0;
}

lot_verdict judge_lot(std::span<const control_chart> charts, double alpha) {
    lot_verdict v{alpha, 0, 0, 0, 0, 0, {}};
    for (const control_chart& c : charts) {
        const auto judged = static_cast<std::size_t>(
            std::count_if(c.points.begin(), c.points.end(), [&](const chart_point& p) { return point_judged(c, p); }));
        v.points_judged += judged;
        if (judged > 0) ++v.charts_judged;
        if (drift_tested(c)) ++v.drift_charts;
    }
    v.point_p = point_threshold(v.points_judged, alpha);
    if (v.drift_charts > 0) v.drift_p = alpha / 2 / static_cast<double>(v.drift_charts);

    for (std::size_t i = 0; i < charts.size(); ++i) {
        const control_chart& c = charts[i];
        for (const chart_point& p : c.points) {
            if (!point_judged(c, p)) continue;
            const double prob = point_probability(c, p);
            if (prob < v.point_p)
                v.findings.push_back({finding_kind::point_beyond_widened_limits, i, p.subgroup, p.subgroup, *p.z, prob, 0});
        }
    }
    for (std::size_t i = 0; i < charts.size(); ++i) {
        if (!drift_tested(charts[i])) continue;
        const slope_fit f = fit_slope(charts[i]);
        const double prob = two_sided(f.t, charts[i].basis);
        if (prob < v.drift_p) v.findings.push_back({finding_kind::drift, i, f.first, f.last, f.t, prob, f.slope});
    }
    return v;
}

std::vector<std::optional<widened_limits>> widened_limits_of(const control_chart& chart, const lot_verdict& verdict) {
    std::vector<std::optional<widened_limits>> out;
    out.reserve(chart.points.size());
    const chart_basis& b = chart.basis;
    const double sp = pooled_sd(b);
    const double tail = verdict.point_p / 2;
    // The X̄ limit in units of s_p / √nᵢ, the same for every point.
    const double mean_units = !(verdict.point_p > 0) ? 0
                              : b.df ? student_t_two_sided_quantile(verdict.point_p, static_cast<double>(*b.df))
                                     : normal_upper_quantile(tail);
    for (const chart_point& p : chart.points) {
        out.emplace_back();
        if (!point_judged(chart, p) || !(verdict.point_p > 0)) continue;
        if (chart.kind == chart_kind::mean && !b.fixed_terms.empty()) {
            const frozen_spread f = frozen_spread_of(p, b);
            const double units = std::isfinite(f.df) ? student_t_two_sided_quantile(verdict.point_p, f.df)
                                                     : normal_upper_quantile(tail);
            const double half = units * std::sqrt(f.variance);
            out.back() = widened_limits{b.grand_mean - half, b.grand_mean + half};
            continue;
        }
        if (chart.kind == chart_kind::mean) {
            const double half = mean_units * sp * mean_spread(p, b);
            out.back() = widened_limits{b.grand_mean - half, b.grand_mean + half};
            continue;
        }
        const std::optional<reference_variance> r = reference_for(p, b);
        if (!r) continue;
        const double k = static_cast<double>(p.n - 1);
        // The sᵢ at which sᵢ² / variance reaches each tail's quantile.
        const double low = r->df ? f_quantile(tail, k, *r->df) : chi_square_quantile(tail, k) / k;
        const double high = r->df ? f_upper_quantile(tail, k, *r->df) : chi_square_upper_quantile(tail, k) / k;
        out.back() = widened_limits{std::sqrt(r->variance * low), std::sqrt(r->variance * high)};
    }
    return out;
}

}  // namespace tavik::otptool::statistics
