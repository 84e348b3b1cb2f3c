// SPDX-License-Identifier: Apache-2.0
#include "statistics/lot_verdict.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "statistics/capability.h"
#include "statistics/distributions.h"

namespace tavik::otptool::statistics {

namespace {

// s_p, the pooled standard deviation behind σ̂ (σ̂ itself when it is taken as exact).
double pooled_sd(const chart_basis& b) {
    if (!b.df) return b.sigma;
    // c4 once per count of degrees of freedom, on each thread: every point of
    // a chart asks with its basis's.
    thread_local std::optional<std::size_t> known_df;
    thread_local double known_c4 = 0;
    if (known_df != b.df) {
        known_c4 = c4(static_cast<double>(*b.df) + 1);
        known_df = b.df;
    }
    return b.sigma * known_c4;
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

// Takes sᵢ² over the reference variance, so that a spread too small counts as much as one too
// large. Without a reference it returns 1, which keeps the point out of the findings.
double two_sided_sd(const chart_point& p, const chart_basis& b) {
    const std::optional<reference_variance> r = reference_for(p, b);
    if (!r) return 1;
    const double k = static_cast<double>(p.n - 1);
    const double ratio = p.value * p.value / r->variance;
    double lower, upper;
    // An estimated reference makes the ratio an F variable; with an exact variance k times the
    // ratio is chi-square with k degrees of freedom.
    if (r->df) {
        lower = f_cdf(ratio, k, *r->df);
        upper = f_upper_tail(ratio, k, *r->df);
    } else {
        lower = chi_square_cdf(k * ratio, k);
        upper = chi_square_upper_tail(k * ratio, k);
    }
    // Doubling the smaller tail gives the two-sided probability: tails of 0.99 and 0.01 give 0.02.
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

double probability(const control_chart& c, const chart_point& p) {
    return c.kind == chart_kind::mean ? two_sided_mean(p, c.basis) : two_sided_sd(p, c.basis);
}

std::size_t count_z(const control_chart& c) { return c.standardised; }

// point_judged with the chart's count of standardised points, which every
// point of a chart shares: counted once per chart, not once per point.
bool judged(const control_chart& c, const chart_point& p, std::size_t with_z) {
    if (!p.z) return false;
    // Against its own lot, the mean of a chart's only subgroup is x̿ itself.
    if (c.kind == chart_kind::mean) return !c.basis.own || with_z >= 2;
    return reference_for(p, c.basis).has_value();
}

bool drift_tested(const control_chart& c, std::size_t with_z) {
    if (c.kind != chart_kind::mean) return false;
    std::size_t tested = 0;
    for (std::size_t i = 0; i < c.size() && tested < 3; ++i) {
        const chart_point p = c.point(i);
        tested += p.in_basis && judged(c, p, with_z) ? 1 : 0;
    }
    return tested >= 3;
}

// Where a chart's points reach a two-sided probability `p`: for X̄ points
// around the lot's own or a baseline's basis, |t| at the quantile (the same
// for every point); for S points, sᵢ² over the reference variance at each
// tail's quantile, which depends only on the subgroup's size and its
// reference's degrees of freedom, so each size is worked out once a chart.
class chart_cuts {
public:
    chart_cuts(const chart_basis& b, double p) : basis_(b), p_(p), tail_(p / 2) {
        if (p > 0) mean_ = b.df ? student_t_two_sided_quantile(p, static_cast<double>(*b.df)) : normal_upper_quantile(tail_);
    }
    double mean_units() const { return mean_; }
    struct ratio_cut {
        double low, high;
    };
    ratio_cut sd(std::size_t n, const reference_variance& r) {
        const std::pair<std::size_t, double> key{n, r.df ? *r.df : -1};
        if (const auto found = sd_.find(key); found != sd_.end()) return found->second;
        const double k = static_cast<double>(n - 1);
        const ratio_cut cut{r.df ? f_quantile(tail_, k, *r.df) : chi_square_quantile(tail_, k) / k,
                            r.df ? f_upper_quantile(tail_, k, *r.df) : chi_square_upper_quantile(tail_, k) / k};
        sd_.emplace(key, cut);
        return cut;
    }
    // Against a frozen basis with fixed terms: the X̄ limit's half width for
    // a subgroup of n, |x̄ᵢ − x̿| where the point's probability reaches p.
    double frozen_half_width(const chart_point& p) {
        if (const auto found = frozen_.find(p.n); found != frozen_.end()) return found->second;
        const frozen_spread f = frozen_spread_of(p, basis_);
        const double units = std::isfinite(f.df) ? student_t_two_sided_quantile(p_, f.df)
                                                 : normal_upper_quantile(tail_);
        const double half = units * std::sqrt(f.variance);
        frozen_.emplace(p.n, half);
        return half;
    }
    // Whether a judged point is well inside the cut, so that its exact
    // probability need not be worked out: a margin of 1 % keeps the
    // quantiles' own rounding far from deciding.
    bool clearly_within(const control_chart& c, const chart_point& p) {
        if (c.kind == chart_kind::mean) {
            if (!basis_.fixed_terms.empty()) {
                const double half = frozen_half_width(p);
                return p_ > 0 && std::isfinite(half) && std::fabs(p.value - basis_.grand_mean) < 0.99 * half;
            }
            if (!(mean_ > 0) || !std::isfinite(mean_)) return false;
            const double t = (p.value - basis_.grand_mean) / (pooled_sd(basis_) * mean_spread(p, basis_));
            return std::fabs(t) < 0.99 * mean_;
        }
        const std::optional<reference_variance> r = reference_for(p, basis_);
        if (!r) return false;
        const ratio_cut cut = sd(p.n, *r);
        const double ratio = p.value * p.value / r->variance;
        return std::isfinite(cut.low) && std::isfinite(cut.high) && ratio > 1.01 * cut.low && ratio < 0.99 * cut.high;
    }

private:
    const chart_basis& basis_;
    double p_, tail_;
    double mean_ = 0;
    std::map<std::pair<std::size_t, double>, ratio_cut> sd_;  // by size and degrees of freedom
    std::map<std::size_t, double> frozen_;                    // by size
};

// The slope of the subgroup means over the subgroups' indices by least squares
// weighted by nᵢ, and its standardised value: Var(slope) = σ² / Σnᵢ(tᵢ - t̄)².
struct slope_fit {
    double slope;
    double t;
    std::size_t first, last;
};
slope_fit fit_slope(const control_chart& c, std::size_t with_z) {
    double weight = 0, t_sum = 0;
    std::size_t first = 0, last = 0;
    bool any = false;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const chart_point p = c.point(i);
        if (!p.in_basis || !judged(c, p, with_z)) continue;
        const double n = static_cast<double>(p.n);
        weight += n;
        t_sum += n * static_cast<double>(p.subgroup);
        if (!any) first = p.subgroup;
        last = p.subgroup;
        any = true;
    }
    const double t_mean = t_sum / weight;
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const chart_point p = c.point(i);
        if (!p.in_basis || !judged(c, p, with_z)) continue;
        const double n = static_cast<double>(p.n), dt = static_cast<double>(p.subgroup) - t_mean;
        sxx += n * dt * dt;
        sxy += n * dt * (p.value - c.basis.grand_mean);
    }
    const double slope = sxy / sxx;
    // Var(b) = s_p² / Sxx + σ̂_d² Σnᵢ²(tᵢ − t̄)² / Sxx², σ̂_d² between the
    // subgroups of a lot (0 against the lot's own basis).
    double day_weight = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const chart_point p = c.point(i);
        if (!p.in_basis || !judged(c, p, with_z)) continue;
        const double n = static_cast<double>(p.n), dt = static_cast<double>(p.subgroup) - t_mean;
        day_weight += n * n * dt * dt;
    }
    const double sp = pooled_sd(c.basis);
    const double variance = sp * sp / sxx + c.basis.subgroup_variance * day_weight / (sxx * sxx);
    return {slope, slope / std::sqrt(variance), first, last};
}

}  // namespace

bool point_judged(const control_chart& c, const chart_point& p) { return judged(c, p, count_z(c)); }

double point_probability(const control_chart& c, const chart_point& p) {
    if (!point_judged(c, p)) return 1;
    return probability(c, p);
}

std::size_t judged_point_count(const control_chart& c) {
    const std::size_t with_z = count_z(c);
    std::size_t count = 0;
    for (std::size_t i = 0; i < c.size(); ++i) count += judged(c, c.point(i), with_z) ? 1 : 0;
    return count;
}

std::vector<point_below> points_below(const control_chart& c, double point_p) {
    std::vector<point_below> out;
    if (!(point_p > 0)) return out;
    const std::size_t with_z = count_z(c);
    chart_cuts cuts(c.basis, point_p);
    for (std::size_t i = 0; i < c.size(); ++i) {
        const chart_point p = c.point(i);
        if (!judged(c, p, with_z) || cuts.clearly_within(c, p)) continue;
        const double prob = probability(c, p);
        if (prob < point_p) out.push_back({i, prob});
    }
    return out;
}

double point_threshold(std::size_t points_judged, double alpha) {
    return points_judged > 0 ? alpha / 2 / static_cast<double>(points_judged) : 0;
}

void count_chart(lot_verdict& v, const control_chart& c) {
    const std::size_t points = judged_point_count(c);
    v.points_judged += points;
    if (points > 0) ++v.charts_judged;
    if (drift_tested(c, count_z(c))) ++v.drift_charts;
}

void set_thresholds(lot_verdict& v) {
    v.point_p = point_threshold(v.points_judged, v.alpha);
    if (v.drift_charts > 0) v.drift_p = v.alpha / 2 / static_cast<double>(v.drift_charts);
}

void judge_chart(const lot_verdict& v, const control_chart& c, std::size_t index, chart_findings& out) {
    for (const point_below& below : points_below(c, v.point_p)) {
        const chart_point p = c.point(below.index);
        out.points.push_back({finding_kind::point_beyond_widened_limits, index, p.subgroup, p.subgroup, *p.z, below.p, 0});
    }
    const std::size_t with_z = count_z(c);
    if (!drift_tested(c, with_z)) return;
    const slope_fit f = fit_slope(c, with_z);
    const double prob = two_sided(f.t, c.basis);
    if (prob < v.drift_p) out.drifts.push_back({finding_kind::drift, index, f.first, f.last, f.t, prob, f.slope});
}

void add_findings(lot_verdict& v, chart_findings found) {
    v.findings = std::move(found.points);
    v.findings.insert(v.findings.end(), found.drifts.begin(), found.drifts.end());
}

lot_verdict judge_lot(std::span<const control_chart> charts, double alpha) {
    lot_verdict v{alpha, 0, 0, 0, 0, 0, {}};
    for (const control_chart& c : charts) count_chart(v, c);
    set_thresholds(v);
    chart_findings found;
    for (std::size_t i = 0; i < charts.size(); ++i) judge_chart(v, charts[i], i, found);
    add_findings(v, std::move(found));
    return v;
}

struct widening::cuts {
    chart_cuts at;
};

widening::widening(const control_chart& chart, const lot_verdict& verdict)
    : chart_(chart), point_p_(verdict.point_p), with_z_(count_z(chart)),
      cuts_(std::make_unique<cuts>(cuts{chart_cuts(chart.basis, verdict.point_p)})) {}

widening::~widening() = default;

std::optional<widened_limits> widening::at(std::size_t point) {
    const chart_point p = chart_.point(point);
    const chart_basis& b = chart_.basis;
    if (!judged(chart_, p, with_z_) || !(point_p_ > 0)) return std::nullopt;
    if (chart_.kind == chart_kind::mean && !b.fixed_terms.empty()) {
        const double half = cuts_->at.frozen_half_width(p);
        return widened_limits{b.grand_mean - half, b.grand_mean + half};
    }
    if (chart_.kind == chart_kind::mean) {
        // The X̄ limit in units of s_p / √nᵢ, the same for every point.
        const double half = cuts_->at.mean_units() * pooled_sd(b) * mean_spread(p, b);
        return widened_limits{b.grand_mean - half, b.grand_mean + half};
    }
    const std::optional<reference_variance> r = reference_for(p, b);
    if (!r) return std::nullopt;
    // The sᵢ at which sᵢ² / variance reaches each tail's quantile.
    const chart_cuts::ratio_cut cut = cuts_->at.sd(p.n, *r);
    return widened_limits{std::sqrt(r->variance * cut.low), std::sqrt(r->variance * cut.high)};
}

std::vector<std::optional<widened_limits>> widened_limits_of(const control_chart& chart, const lot_verdict& verdict) {
    std::vector<std::optional<widened_limits>> out;
    out.reserve(chart.size());
    widening limits(chart, verdict);
    for (std::size_t i = 0; i < chart.size(); ++i) out.push_back(limits.at(i));
    return out;
}

}  // namespace tavik::otptool::statistics
