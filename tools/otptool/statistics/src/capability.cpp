// SPDX-License-Identifier: Apache-2.0
#include "statistics/capability.h"

#include <algorithm>
#include <cmath>

#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/log1p.hpp>

#include "boost_policy.h"
#include "chart_constants.h"
#include "statistics/distributions.h"

namespace tavik::otptool::statistics {

// Needs n > 1, since x must be positive. For n = 2, x is 0.5, the ratio Γ(0.5) / Γ(1) is 1.7725,
// times √0.5 is 1.2533, and c4 comes out as 1 / 1.2533 = 0.7979.
double log_c4(double n) {
    // With x = (n - 1) / 2, c4 = Γ(x + ½) / (Γ(x) √x): ln c4 = -ln(1 + e) with
    // 1 + e = √x Γ(x) / Γ(x + ½), the ratio taken whole so that two large
    // log-gammas do not cancel.
    const double x = (n - 1) / 2;
    const double ratio = boost::math::tgamma_delta_ratio(x, 0.5, math_policy());
    return -boost::math::log1p(ratio * std::sqrt(x) - 1, math_policy());
}

double c4(double n) { return std::exp(log_c4(n)); }

// Each variance is weighted by its degrees of freedom, so the subgroups' means may differ without
// widening the result. Sizes 3 and 5 with sd 1 and 2 give (2 · 1 + 4 · 4) / 6 = 3, a pooled sd of
// 1.732 with d = 6.
std::optional<pooled_sigma> pool_within_subgroups(std::span<const summary> subgroups) {
    double squares = 0;
    std::size_t d = 0, contributing = 0;
    for (const summary& s : subgroups) {
        if (s.n < 2 || !s.sd) continue;
        squares += static_cast<double>(s.n - 1) * *s.sd * *s.sd;
        d += s.n - 1;
        ++contributing;
    }
    // Without a subgroup of two values there is nothing to divide by, and c4 would be asked for n
    // = 1, outside its domain.
    if (d == 0) return std::nullopt;
    const double pooled = std::sqrt(squares / static_cast<double>(d));
    // A pooled sd with d degrees of freedom is biased low like the sd of d + 1 values, hence c4(d
    // + 1): 1.732 / c4(7) = 1.732 / 0.9594 = 1.805.
    return pooled_sigma{pooled, d, pooled / c4(static_cast<double>(d) + 1), contributing};
}

// The counts in these texts are written out, so a change of kMinCapabilitySubgroups has to be made
// here too.
const char* absence_text(absence why) {
    switch (why) {
    case absence::none: return "";
    case absence::no_limit: return "no limit";
    case absence::one_limit: return "one limit only";
    case absence::few_values: return "fewer than 2 values";
    case absence::few_subgroups: return "fewer than 5 subgroups of at least 2 modules";
    case absence::no_spread: return "no spread";
    case absence::above_range: return "above the range of a double";
    case absence::below_range: return "below the range of a double";
    }
    return "";
}

namespace {

bool has_any(const spec_limits& l) { return l.lower.has_value() || l.upper.has_value(); }

// An index as a double holds it: one that overflowed is absent, with its side.
figure held(double index) {
    if (std::isfinite(index)) return {index, absence::none};
    return {std::nullopt, index > 0 ? absence::above_range : absence::below_range};
}

// (U - L) / 6σ: both limits and a spread needed.
figure potential_index(const spec_limits& l, const figure& sigma) {
    // The limits are checked before the spread, so a value without limits reports that reason even
    // when its sigma is absent as well.
    if (!has_any(l)) return {std::nullopt, absence::no_limit};
    if (!l.lower || !l.upper) return {std::nullopt, absence::one_limit};
    // An absent sigma passes its own reason on, so the index says why the sigma could not be had.
    if (!sigma.value) return {std::nullopt, sigma.why};
    if (!(*sigma.value > 0)) return {std::nullopt, absence::no_spread};
    return held((*l.upper - *l.lower) / (6 * *sigma.value));
}

// The nearer limit's distance from the mean in 3σ: min((U - μ) / 3σ, (μ - L) / 3σ)
// over the limits there are.
figure performance_index(const spec_limits& l, double mean, const figure& sigma) {
    if (!has_any(l)) return {std::nullopt, absence::no_limit};
    if (!sigma.value) return {std::nullopt, sigma.why};
    if (!(*sigma.value > 0)) return {std::nullopt, absence::no_spread};
    const double three = 3 * *sigma.value;
    std::optional<double> index;
    if (l.upper) index = (*l.upper - mean) / three;
    if (l.lower) {
        // Either distance is negative when the mean lies beyond that limit, and so is the index
        // then. For limits 0 and 10, mean 7 and sigma 1, the upper side gives 1 and the lower
        // 2.33; the result is 1.
        const double below = (mean - *l.lower) / three;
        index = index ? std::min(*index, below) : below;
    }
    // The has_any check above ensures that one of the two branches has set the index.
    return held(*index);
}

}  // namespace

figure cpk_of(double mean, double sigma, const spec_limits& limits) {
    return performance_index(limits, mean, figure{sigma, absence::none});
}

namespace {

figure ppm_beyond(const std::optional<double>& limit, double mean, const figure& sigma, bool upper) {
    if (!limit) return {std::nullopt, absence::no_limit};
    if (!sigma.value) return {std::nullopt, sigma.why};
    if (!(*sigma.value > 0)) return {std::nullopt, absence::no_spread};
    // The distance is counted positive towards the inside for both limits, so one upper tail
    // serves both and a small share keeps its digits. A limit 3 sigma away gives about 1350 ppm; a
    // mean beyond its limit gives more than 500000.
    const double distance = upper ? (*limit - mean) / *sigma.value : (mean - *limit) / *sigma.value;
    return {1e6 * normal_upper_tail(distance), absence::none};
}

expected_ppm ppm_of(const spec_limits& l, double mean, const figure& sigma) {
    return {ppm_beyond(l.lower, mean, sigma, false), ppm_beyond(l.upper, mean, sigma, true)};
}

// Every value is taken in double whatever T: a float widens exactly.
template <typename T>
capability capability_of(std::span<const T> values, std::span<const summary> subgroups, const spec_limits& limits,
                         std::span<const T> observed) {
    // The values give the mean and the overall sigma, the subgroups only the within sigma, and the
    // observed list only the counts beyond the limits. Nothing here checks that the three describe
    // the same modules, so that is up to the caller.
    capability c;
    const summary overall = summarise(values);
    c.n = overall.n;
    c.mean = overall.mean;
    c.observed_n = observed.size();
    for (const double v : observed) {
        // A value exactly on a limit counts as within it.
        if (limits.lower && v < *limits.lower) ++c.observed_below;
        if (limits.upper && v > *limits.upper) ++c.observed_above;
    }

    if (overall.sd) c.sigma_overall = {overall.sd, absence::none};
    else c.sigma_overall = {std::nullopt, absence::few_values};

    const std::optional<pooled_sigma> pooled = pool_within_subgroups(subgroups);
    c.within_subgroups = pooled ? pooled->subgroups : 0;
    // Two values or more without a pooled sigma means that no subgroup holds two of them, so the
    // reason given is the subgroups, not the values.
    if (pooled) c.sigma_within = {pooled->sigma, absence::none};
    else c.sigma_within = {std::nullopt, overall.n < 2 ? absence::few_values : absence::few_subgroups};
    // σ̂ is shown whenever it can be computed; the indices built on it need
    // enough subgroups for it to be a fair estimate.
    figure within_for_indices = c.sigma_within;
    // Only the copy is blanked, and only if it holds a sigma, so an earlier reason such as
    // few_values is kept.
    if (within_for_indices.value && c.within_subgroups < kMinCapabilitySubgroups)
        within_for_indices = {std::nullopt, absence::few_subgroups};

    // Both sets of figures measure from the same overall mean and differ only in sigma: spread
    // between subgroups enters the overall sigma but not the within one.
    c.cp = potential_index(limits, within_for_indices);
    c.cpk = performance_index(limits, c.mean, within_for_indices);
    c.pp = potential_index(limits, c.sigma_overall);
    c.ppk = performance_index(limits, c.mean, c.sigma_overall);
    c.from_within = ppm_of(limits, c.mean, within_for_indices);
    c.from_overall = ppm_of(limits, c.mean, c.sigma_overall);
    return c;
}

}  // namespace

capability assess_capability(std::span<const double> values, std::span<const summary> subgroups,
                             const spec_limits& limits) {
    // The values are their own observed list here, so observed_n equals n.
    return assess_capability(values, subgroups, limits, values);
}

capability assess_capability(std::span<const double> values, std::span<const summary> subgroups,
                             const spec_limits& limits, std::span<const double> observed) {
    return capability_of(values, subgroups, limits, observed);
}

capability assess_capability(std::span<const float> values, std::span<const summary> subgroups,
                             const spec_limits& limits, std::span<const float> observed) {
    return capability_of(values, subgroups, limits, observed);
}

}  // namespace tavik::otptool::statistics
