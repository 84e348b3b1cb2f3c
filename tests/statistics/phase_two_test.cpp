// SPDX-License-Identifier: Apache-2.0
// Phase II: limits frozen from reference lots take in the spread between
// lots and between days when the reference shows one, and stay at the
// within-subgroup spread when it does not; the between-lot EWMA and CUSUM
// signal where the recursions, worked by hand, cross their limits.
// Probabilities from SciPy (scipy.stats.t).
#include "statistics/phase_two.h"

#include <vector>

#include <gtest/gtest.h>

#include "relative.h"
#include "statistics/between_lot.h"
#include "statistics/lot_verdict.h"

namespace tavik::otptool::statistics {
namespace {

using testing::within;

// Two lots of two subgroups of 4 values, s = 1 in each: lot means 11 and
// 25, subgroup means 10, 12 and 24, 26.
//   MS_W = 1 (d 12); MS_D = 4 (1 + 1 + 1 + 1) / 2 = 8; n0 = (16 - 8) / 2 = 4;
//   F = 8 with (2, 12) degrees of freedom, p 0.0062: σ_d² = (8 - 1) / 4 = 1.75;
//   s_L² = 98; c = 32 / 64, u = 1 / 8; without lots the lot means would vary
//   by 1.75 / 2 + 1 / 8 = 1 = MS_D / 8 (2 degrees of freedom), F = 98 with
//   (1, 2), p 0.0101: σ_L² = 98 - 1 = 97; x̿ = 18, Var(x̿) = 98 / 2 = 49.
TEST(PhaseTwo, LotsAndDaysThatDifferAddTheirComponents) {
    const std::vector<reference_lot> lots{{{{4, 10.0, 1.0}, {4, 12.0, 1.0}}}, {{{4, 24.0, 1.0}, {4, 26.0, 1.0}}}};
    const frozen_basis f = *freeze_basis(lots);
    EXPECT_EQ(f.lots, 2u);
    EXPECT_EQ(f.subgroups, 4u);
    EXPECT_EQ(f.values, 16u);
    EXPECT_TRUE(within(f.basis.grand_mean, 18, 1e-15));
    EXPECT_TRUE(within(f.within_ms, 1, 1e-15));
    EXPECT_TRUE(within(*f.subgroup_ms, 8, 1e-15));
    EXPECT_TRUE(within(f.subgroup_variance, 1.75, 1e-15));
    EXPECT_TRUE(within(*f.lot_ms, 98, 1e-15));
    EXPECT_TRUE(within(f.lot_variance, 97, 1e-14));
    EXPECT_TRUE(within(f.centre_variance, 49, 1e-15));
    EXPECT_EQ(*f.basis.df, 12u);

    // A new day of 4 at 30: V = 97 + 1.75 + 1 / 4 + 49 = 148 = 1.5 s_L² + MS_D / 8
    // (the MS_W parts cancel), t = 12 / √148 with Satterthwaite's
    // 148² / (147² / 1 + 1² / 2) = 1.01363 degrees of freedom: p 0.502594.
    const std::vector<summary> day{{4, 30.0, 1.0}};
    const control_chart chart = mean_chart(day, f.basis);
    EXPECT_TRUE(within(point_probability(chart, chart.point(0)), 0.5025937189805832, 1e-9));
    // Against the within-subgroup spread alone it would be 12 / (1 / 2) = 24 standard errors out.
    const control_chart tight = mean_chart(day, chart_basis{18, f.basis.sigma, 12, false, 0});
    EXPECT_LT(point_probability(tight, tight.point(0)), 1e-9);
}

// Lots 4 apart where the same days would let them be 2 apart by chance
// (lot means 11 and 15): F = 8 with (1, 2) degrees of freedom has p 0.106,
// so no lot component is taken in, only the days'.
TEST(PhaseTwo, LotMeansWithinWhatTheirDaysExplainAddNoLotComponent) {
    const std::vector<reference_lot> lots{{{{4, 10.0, 1.0}, {4, 12.0, 1.0}}}, {{{4, 14.0, 1.0}, {4, 16.0, 1.0}}}};
    const frozen_basis f = *freeze_basis(lots);
    EXPECT_TRUE(within(f.subgroup_variance, 1.75, 1e-15));
    EXPECT_EQ(f.lot_variance, 0);
    EXPECT_TRUE(within(*f.lot_ms, 8, 1e-15));
}

// One undisturbed lot: three days of 10, s = 1, means 5.0, 5.1, 4.9, vary
// less than 1 / √10 explains (MS_D = 10 (0.01 + 0.01) / 2 = 0.1 < 1,
// F(2, 27) p 0.905), so no day component: a new day of 10 at 6 has V = 1 / 10 + 1 / 30 and
// t = 1 / √(2 / 15) = 2.7386 against 27 degrees of freedom, p 0.0107911.
TEST(PhaseTwo, AnUndisturbedLotKeepsTheWithinSubgroupLimits) {
    const std::vector<reference_lot> lots{{{{10, 5.0, 1.0}, {10, 5.1, 1.0}, {10, 4.9, 1.0}}}};
    const frozen_basis f = *freeze_basis(lots);
    EXPECT_EQ(f.subgroup_variance, 0);
    EXPECT_EQ(f.lot_variance, 0);
    EXPECT_FALSE(f.lot_ms.has_value());
    EXPECT_TRUE(within(f.centre_variance, 1.0 / 30, 1e-14));
    const std::vector<summary> day{{10, 6.0, 1.0}};
    const control_chart chart = mean_chart(day, f.basis);
    EXPECT_TRUE(within(point_probability(chart, chart.point(0)), 0.01079109118909941, 1e-9));
    // The S chart: s = 1 against s_p = 1 with (9, 27) degrees of freedom, far from any limit.
    const control_chart sd = sd_chart(day, f.basis);
    EXPECT_GT(point_probability(sd, sd.point(0)), 0.5);
}

TEST(PhaseTwo, NoReferenceSubgroupWithSpreadGivesNoBasis) {
    const std::vector<reference_lot> lots{{{{1, 5.0, std::nullopt}, {1, 5.2, std::nullopt}}}, {{}}};
    EXPECT_FALSE(freeze_basis(lots).has_value());
}

// Thirty reference lot means, 1 ... 5 six times over: μ0 = 3, σ = √(60 / 29).
// The EWMA limit is 4.394 √(0.3 / 1.7) = 1.84585 σ from μ0.
std::vector<double> thirty_lots() {
    std::vector<double> means;
    for (int i = 0; i < 30; ++i) means.push_back(1 + i % 5);
    return means;
}

struct between_lot_case {
    const char* name;
    double z;                  // every lot after the reference this many σ from μ0
    std::vector<int> signals;  // 1-based lots that signal on both charts, in 8 lots
};
TEST(BetweenLot, SustainedShiftsSignalWhereTheRecursionsCrossTheirLimits) {
    const between_lot_reference r = *between_lot_reference_of(thirty_lots());
    EXPECT_TRUE(within(r.sd, 1.4383899044561526, 1e-15));
    const between_lot_limits limits = between_lot_limits_of(r);
    EXPECT_TRUE(within(limits.ewma_upper, 3 + 1.8458492067657226 * 1.4383899044561526, 1e-14));
    // 3 σ a lot: CUSUM (k 1) 2, 4, 6 > 5.518 and EWMA 3 (1 - 0.7^t): 0.9,
    // 1.53, 1.971 > 1.84585, both at the 3rd lot; both start again, and
    // signal again 3 lots later.
    // 1.5 σ: CUSUM gains 0.5 a lot (4 after 8), EWMA tends to 1.5 σ: neither in 8 lots.
    const between_lot_case cases[] = {{"3 sigma up", 3, {3, 6}}, {"3 sigma down", -3, {3, 6}}, {"1.5 sigma up", 1.5, {}}};
    for (const between_lot_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> means(8, 3 + c.z * r.sd);
        const std::vector<between_lot_point> points = between_lot_charts(means, r);
        std::vector<int> ewma, cusum;
        for (std::size_t t = 0; t < points.size(); ++t) {
            if (points[t].ewma_signal) ewma.push_back(static_cast<int>(t + 1));
            if (points[t].cusum_signal) cusum.push_back(static_cast<int>(t + 1));
        }
        EXPECT_EQ(ewma, c.signals);
        EXPECT_EQ(cusum, c.signals);
    }
    const std::vector<between_lot_point> up = between_lot_charts(std::vector<double>(2, 3 + 3 * r.sd), r);
    EXPECT_TRUE(within(up[1].cusum_upper, 4, 1e-14));
    EXPECT_TRUE(within(up[1].ewma, 3 + 1.53 * r.sd, 1e-14));
    EXPECT_EQ(up[1].cusum_lower, 0);
}

TEST(BetweenLot, TooFewReferenceLotsOrNoSpreadAreNotJudged) {
    std::vector<double> means = thirty_lots();
    means.pop_back();
    EXPECT_FALSE(between_lot_reference_of(means).has_value());
    EXPECT_FALSE(between_lot_reference_of(std::vector<double>(30, 2.5)).has_value());
}

}  // namespace
}  // namespace tavik::otptool::statistics
