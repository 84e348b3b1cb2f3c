// SPDX-License-Identifier: Apache-2.0
#include "statistics/phase_two.h"

#include "statistics/capability.h"
#include "statistics/distributions.h"

namespace tavik::otptool::statistics {

namespace {

// What one lot contributes: N, its mean, Σnᵢ², its subgroups with values and
// Σnᵢ(x̄ᵢ − x̄_lot)².
struct lot_sums {
    double n = 0, mean = 0, squares_of_n = 0, between = 0;
    std::size_t subgroups = 0;
};
// Takes two passes because the deviations need the finished weighted mean. Subgroups without
// values are skipped, and a lot with none returns with n at 0, which is how freeze_basis knows to
// leave it out.
lot_sums sums_of(const reference_lot& lot) {
    lot_sums s;
    for (const summary& g : lot.subgroups) {
        if (g.n == 0) continue;
        const double n = static_cast<double>(g.n);
        s.n += n;
        s.mean += n * g.mean;
        s.squares_of_n += n * n;
        ++s.subgroups;
    }
    if (s.n == 0) return s;
    s.mean /= s.n;
    for (const summary& g : lot.subgroups)
        if (g.n > 0) s.between += static_cast<double>(g.n) * (g.mean - s.mean) * (g.mean - s.mean);
    return s;
}

// Coefficients of the three mean squares in an estimate.
struct combination {
    double lot = 0, subgroup = 0, within = 0;
    combination& operator+=(const combination& o) {
        lot += o.lot;
        subgroup += o.subgroup;
        within += o.within;
        return *this;
    }
    combination scaled(double f) const { return {lot * f, subgroup * f, within * f}; }
};

}  // namespace

std::optional<frozen_basis> freeze_basis(std::span<const reference_lot> lots) {
    std::vector<summary> all;
    std::vector<lot_sums> sums;
    for (const reference_lot& lot : lots) {
        const lot_sums s = sums_of(lot);
        if (s.n == 0) continue;
        sums.push_back(s);
        all.insert(all.end(), lot.subgroups.begin(), lot.subgroups.end());
    }
    const std::optional<pooled_sigma> pooled = pool_within_subgroups(all);
    if (!pooled) return std::nullopt;

    frozen_basis f{};
    f.lots = sums.size();
    f.within_ms = pooled->pooled_sd * pooled->pooled_sd;
    double total = 0, n_squared_over_lot = 0, between = 0;
    for (const lot_sums& s : sums) {
        f.subgroups += s.subgroups;
        total += s.n;
        n_squared_over_lot += s.squares_of_n / s.n;
        between += s.between;
    }
    f.values = static_cast<std::size_t>(total);
    const double L = static_cast<double>(f.lots);

    // Between the days of a lot.
    combination day;
    // Each lot kept has at least one subgroup with values, so this cannot wrap. It is 0 when every
    // lot has just one, and subgroup_ms then stays empty.
    const std::size_t subgroup_df = f.subgroups - f.lots;
    if (subgroup_df > 0) {
        const double df = static_cast<double>(subgroup_df);
        f.subgroup_ms = between / df;
        // The effective subgroup size, equal to the common size when all are alike: one lot with
        // two subgroups of 5 gives (10 − 50 / 10) / 1 = 5.
        const double n0 = (total - n_squared_over_lot) / df;
        if (n0 > 0 && *f.subgroup_ms > f.within_ms &&
            f_upper_tail(*f.subgroup_ms / f.within_ms, df, static_cast<double>(pooled->d)) < kComponentTestLevel) {
            f.subgroup_variance = (*f.subgroup_ms - f.within_ms) / n0;
            // The same estimate as coefficients of the mean squares, kept so that its degrees of
            // freedom can be worked out later. If the test fails, day stays zero and adds no term.
            day = {0, 1 / n0, -1 / n0};
        }
    }

    // Between lots, and the centre's own variance.
    combination lot, centre;
    double grand = 0;
    if (f.lots >= 2) {
        // Lots weigh alike whatever their size: means of 10 and 20 give 15.
        for (const lot_sums& s : sums) grand += s.mean;
        grand /= L;
        double spread = 0, c = 0, u = 0;
        for (const lot_sums& s : sums) {
            spread += (s.mean - grand) * (s.mean - grand);
            c += s.squares_of_n / (s.n * s.n);
            u += 1 / s.n;
        }
        f.lot_ms = spread / (L - 1);
        c /= L;
        u /= L;
        const double estimate = *f.lot_ms - c * f.subgroup_variance - u * f.within_ms;
        // What the lot means would vary by without a lot component, and its
        // degrees of freedom by Satterthwaite.
        const double from_days = c * day.subgroup * (f.subgroup_ms ? *f.subgroup_ms : 0);
        // Both uses of the within mean square are gathered before squaring, as Satterthwaite's
        // formula needs independent parts. With two subgroups of 5 in each lot and a day
        // component, 0.5 · (−0.2) + 0.1 = 0, leaving only the days' part.
        const double from_modules = (c * day.within + u) * f.within_ms;
        const double expected = from_days + from_modules;
        const double expected_df =
            expected * expected /
            ((from_days != 0 ? from_days * from_days / static_cast<double>(subgroup_df) : 0) +
             from_modules * from_modules / static_cast<double>(pooled->d));
        if (estimate > 0 && expected > 0 && f_upper_tail(*f.lot_ms / expected, L - 1, expected_df) < kComponentTestLevel) {
            f.lot_variance = estimate;
            lot = combination{1, 0, -u};
            lot += day.scaled(-c);
        }
        // The spread of the lot means already contains every component, so the centre needs no
        // other mean square.
        centre = {1 / L, 0, 0};
        f.centre_variance = *f.lot_ms / L;
    } else {
        // A single lot shows no spread between lots, so the centre's variance is built from the
        // day and within components alone.
        const lot_sums& s = sums.front();
        grand = s.mean;
        const double c = s.squares_of_n / (s.n * s.n);
        centre = day.scaled(c);
        centre += combination{0, 0, 1 / s.n};
        f.centre_variance = c * f.subgroup_variance + f.within_ms / s.n;
    }

    // Summed per mean square, so that each enters the degrees of freedom once. A new subgroup's
    // own s_p² / nᵢ is left to frozen_spread_of, which knows its size.
    combination fixed = lot;
    fixed += day;
    fixed += centre;
    f.basis = chart_basis{grand, pooled->sigma, pooled->d, false, 0};
    if (fixed.lot != 0) f.basis.fixed_terms.push_back({fixed.lot, *f.lot_ms, L - 1});
    if (fixed.subgroup != 0)
        f.basis.fixed_terms.push_back({fixed.subgroup, *f.subgroup_ms, static_cast<double>(subgroup_df)});
    // The flag makes frozen_spread_of add this part to s_p² / nᵢ before squaring, since both rest
    // on the same mean square. The coefficient can be negative.
    if (fixed.within != 0)
        f.basis.fixed_terms.push_back({fixed.within, f.within_ms, static_cast<double>(pooled->d), true});
    f.basis.subgroup_variance = f.subgroup_variance;
    return f;
}

}  // namespace tavik::otptool::statistics
