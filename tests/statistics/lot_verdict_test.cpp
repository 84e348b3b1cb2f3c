// SPDX-License-Identifier: Apache-2.0
// The lot-wide verdict: its per-point probability and widened X̄ limit for
// 20 charts of 13 points, points just beyond and just within them, S points
// judged by their exact chi-square probability, and the drift test, with
// figures from SciPy and mpmath (reference_values.py) or worked by hand.
#include "statistics/lot_verdict.h"

#include <cmath>
#include <deque>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "relative.h"
#include "statistics/capability.h"

namespace tavik::otptool::statistics {
namespace {

using testing::within;

// Thirteen subgroups of `n` on the chart's centre (X̄) or at c4(n) σ̂ (S, σ̂ 1).
std::vector<summary> in_control(std::size_t n, double sd = 0.97265927412158826) {
    return std::vector<summary>(13, summary{n, 0.0, sd});
}

// A chart views its subgroups: those of charts kept beyond one statement live here.
std::span<const summary> held(std::vector<summary> s) {
    static std::deque<std::vector<summary>> kept;
    return kept.emplace_back(std::move(s));
}

// Ten X̄ charts and ten S charts of 13 subgroups of 10, σ̂ = 1, x̿ = 0.
std::vector<control_chart> twenty_charts() {
    std::vector<control_chart> charts;
    for (int i = 0; i < 10; ++i) {
        charts.push_back(mean_chart(held(in_control(10)), {0, 1}));
        charts.push_back(sd_chart(held(in_control(10)), {0, 1}));
    }
    return charts;
}

TEST(LotVerdict, PerPointRateAndWidenedLimitForTwentyChartsOfThirteen) {
    const lot_verdict v = judge_lot(twenty_charts());
    EXPECT_EQ(v.alpha, 0.01);
    EXPECT_EQ(v.points_judged, 260u);
    EXPECT_EQ(v.drift_charts, 10u);
    EXPECT_TRUE(within(v.point_p, 1.9230769230769231e-05, 1e-15));  // 0.005 / 260
    EXPECT_TRUE(within(v.drift_p, 5e-4, 1e-15));  // 0.005 / 10
    EXPECT_TRUE(v.findings.empty());
    // σ̂ taken as exact: the X̄ limit at z* = 4.27364 with P(|Z| > z*) = point_p.
    const auto limits = widened_limits_of(twenty_charts()[0], v);
    ASSERT_TRUE(limits[0]);
    EXPECT_TRUE(within(limits[0]->upper, 4.2736397095444687 / std::sqrt(10.0), 1e-13));
    EXPECT_TRUE(within(limits[0]->lower, -4.2736397095444687 / std::sqrt(10.0), 1e-13));
}

TEST(LotVerdict, MeanPointJustBeyondTheWidenedLimitAndJustWithin) {
    for (const double z : {4.28, 4.27, -4.28}) {
        SCOPED_TRACE(z);
        std::vector<control_chart> charts = twenty_charts();
        std::vector<summary> s = in_control(10);
        s[5].mean = z / std::sqrt(10.0);
        charts[6] = mean_chart(s, {0, 1});
        const lot_verdict v = judge_lot(charts);
        if (std::fabs(z) < 4.2736397095444687) {
            EXPECT_TRUE(v.findings.empty());
            continue;
        }
        ASSERT_EQ(v.findings.size(), 1u);
        const verdict_finding& f = v.findings[0];
        EXPECT_EQ(f.kind, finding_kind::point_beyond_widened_limits);
        EXPECT_EQ(f.chart, 6u);
        EXPECT_EQ(f.first, 5u);
        EXPECT_EQ(f.last, 5u);
        EXPECT_TRUE(within(f.statistic, z, 1e-14));
        EXPECT_TRUE(within(f.p, 1.868933134039268e-05, 1e-10));  // 2 P(Z > 4.28)
    }
}

TEST(LotVerdict, SdPointsByTheirExactProbabilityOnBothSides) {
    // n = 10, σ̂ = 1: s = 2.2 has 2 P(χ²₉ > 9 · 2.2²) = 3.40e-6 (flagged); s = 1.9
    // has 3.28e-4 (not); s = 0.1 has 2 P(χ²₉ < 0.09) = 3.20e-8 (flagged).
    std::vector<control_chart> charts = twenty_charts();
    std::vector<summary> s = in_control(10);
    s[2].sd = 2.2;
    s[7].sd = 1.9;
    s[11].sd = 0.1;
    charts[9] = sd_chart(s, {0, 1});
    const lot_verdict v = judge_lot(charts);
    ASSERT_EQ(v.findings.size(), 2u);
    EXPECT_EQ(v.findings[0].chart, 9u);
    EXPECT_EQ(v.findings[0].first, 2u);
    EXPECT_TRUE(within(v.findings[0].p, 3.4017255858261222e-06, 1e-10));
    EXPECT_TRUE(within(v.findings[0].statistic, 5.2848672855204759, 1e-12));
    EXPECT_EQ(v.findings[1].first, 11u);
    EXPECT_TRUE(within(v.findings[1].p, 3.2036841837269274e-08, 1e-9));
    EXPECT_TRUE(within(v.findings[1].statistic, -3.7576268365986818, 1e-12));
}

// Thirteen subgroups of 100, σ̂ = 1, means rising by `slope` a subgroup around 0.
control_chart drifting(double slope) {
    std::vector<summary> s;
    for (int i = 0; i < 13; ++i) s.push_back({100, slope * (i - 6), 1.0});
    return mean_chart(held(std::move(s)), {0, 1});
}

TEST(LotVerdict, DriftCaughtByTheSlopeWhereNoPointIsBeyond) {
    // Slope 0.05: Σnᵢ(tᵢ - t̄)² = 100 · 182, z = 0.05 · sqrt(18200) = 6.745; the
    // last point sits at 6 · 0.05 · 10 = 3σ, well within the widened limit.
    const std::vector<control_chart> charts{drifting(0.05)};
    const lot_verdict v = judge_lot(charts);
    EXPECT_EQ(v.drift_charts, 1u);
    EXPECT_TRUE(within(v.drift_p, 0.005, 1e-15));
    ASSERT_EQ(v.findings.size(), 1u);
    const verdict_finding& f = v.findings[0];
    EXPECT_EQ(f.kind, finding_kind::drift);
    EXPECT_EQ(f.first, 0u);
    EXPECT_EQ(f.last, 12u);
    EXPECT_TRUE(within(f.slope, 0.05, 1e-13));
    EXPECT_TRUE(within(f.statistic, 6.7453687816160217, 1e-13));
    EXPECT_TRUE(within(f.p, 1.5263882910843291e-11, 1e-9));

    // Slope 0.02: z = 2.698, p = 0.00697, above 0.005.
    const std::vector<control_chart> slight{drifting(0.02)};
    EXPECT_TRUE(judge_lot(slight).findings.empty());
}

TEST(LotVerdict, DriftNotTestedOnSdChartsNorOnFewerThanThreePoints) {
    std::vector<summary> two{{100, -1.0, 1.0}, {100, 1.0, 1.0}};
    std::vector<summary> rising;
    for (int i = 0; i < 13; ++i) rising.push_back({100, 0, 1.0 + 0.01 * i});
    const std::vector<control_chart> charts{mean_chart(two, {0, 1}), sd_chart(rising, {0, 1})};
    const lot_verdict v = judge_lot(charts);
    EXPECT_EQ(v.drift_charts, 0u);
    EXPECT_EQ(v.points_judged, 15u);
    ASSERT_EQ(v.findings.size(), 2u);  // the two means at ±1 / (1/10) = ±10σ
    EXPECT_EQ(v.findings[0].kind, finding_kind::point_beyond_widened_limits);
    EXPECT_EQ(v.findings[1].kind, finding_kind::point_beyond_widened_limits);
}

TEST(LotVerdict, WidenedLimitsForDrawing) {
    std::vector<control_chart> charts = twenty_charts();
    charts[0] = mean_chart(held(in_control(4)), {10, 2});
    const lot_verdict v = judge_lot(charts);
    // X̄, n = 4, σ̂ = 2: 10 ± 4.27364 · 2 / 2.
    const auto mean_limits = widened_limits_of(charts[0], v);
    ASSERT_EQ(mean_limits.size(), 13u);
    ASSERT_TRUE(mean_limits[3]);
    EXPECT_TRUE(within(mean_limits[3]->lower, 10 - 4.2736397095444687, 1e-14));
    EXPECT_TRUE(within(mean_limits[3]->upper, 10 + 4.2736397095444687, 1e-14));
    // S, n = 10, σ̂ = 1: sqrt of the chi-square quantiles at 9.6e-6 and 1 - 9.6e-6, over 9.
    const auto sd_limits = widened_limits_of(charts[1], v);
    ASSERT_TRUE(sd_limits[0]);
    EXPECT_TRUE(within(sd_limits[0]->lower, 0.20628591937739521, 1e-11));
    EXPECT_TRUE(within(sd_limits[0]->upper, 2.0932416001392102, 1e-11));

    std::vector<summary> one{{1, 0.0, std::nullopt}};
    EXPECT_FALSE(widened_limits_of(sd_chart(one, {0, 1}), v)[0]);
}

// A lot's own basis: 13 subgroups of 10 pooled into s_p = 1 with d = 117,
// σ̂ = s_p / c4(118).
constexpr double kC4Of118 = 0.99786555505063384;
chart_basis own_basis() { return {0, 1 / kC4Of118, 117, true}; }

std::vector<control_chart> twenty_own_charts() {
    std::vector<control_chart> charts;
    for (int i = 0; i < 10; ++i) {
        charts.push_back(mean_chart(held(in_control(10)), own_basis()));
        charts.push_back(sd_chart(held(in_control(10, 1.0)), own_basis()));
    }
    return charts;
}

TEST(LotVerdictEstimatedSigma, MeanPointsByStudentsT) {
    // t = x̄ / (s_p / √10) against t with 117 degrees of freedom: the limit is
    // t* = 4.45611 (not the normal's 4.27), so 4.44 stays and 4.5 is flagged.
    for (const double t : {4.44, 4.5}) {
        SCOPED_TRACE(t);
        std::vector<control_chart> charts = twenty_own_charts();
        std::vector<summary> s = in_control(10);
        s[3].mean = t / std::sqrt(10.0);
        charts[2] = mean_chart(s, own_basis());
        const lot_verdict v = judge_lot(charts);
        if (t < 4.456113562708411) {
            EXPECT_TRUE(v.findings.empty());
            continue;
        }
        ASSERT_EQ(v.findings.size(), 1u);
        EXPECT_EQ(v.findings[0].chart, 2u);
        EXPECT_EQ(v.findings[0].first, 3u);
        EXPECT_TRUE(within(v.findings[0].p, 1.613775347527783e-05, 1e-9));
    }
    const lot_verdict v = judge_lot(twenty_own_charts());
    const auto limits = widened_limits_of(twenty_own_charts()[0], v);
    ASSERT_TRUE(limits[0]);
    EXPECT_TRUE(within(limits[0]->upper, 4.456113562708411 / std::sqrt(10.0), 1e-11));
}

TEST(LotVerdictEstimatedSigma, SdPointsAgainstTheOtherSubgroups) {
    // s = 2.2 in a lot pooled to s_p = 1 over d = 117: the other subgroups pool
    // (117 - 9 · 2.2²) / 108 = 0.68, F = 2.2² / 0.68 = 7.1176 with 9 and 108.
    std::vector<control_chart> charts = twenty_own_charts();
    std::vector<summary> s = in_control(10, 1.0);
    s[4].sd = 2.2;
    charts[1] = sd_chart(s, own_basis());
    const lot_verdict v = judge_lot(charts);
    ASSERT_EQ(v.findings.size(), 1u);
    EXPECT_EQ(v.findings[0].chart, 1u);
    EXPECT_EQ(v.findings[0].first, 4u);
    EXPECT_TRUE(within(v.findings[0].p, 9.652316888796508e-08, 1e-8));

    // A subgroup at s = 1 compares with the others' 1.0: sqrt of the F(9, 108)
    // quantiles at point_p / 2 on each side.
    const auto limits = widened_limits_of(charts[1], v);
    ASSERT_TRUE(limits[0]);
    EXPECT_TRUE(within(limits[0]->lower, 0.20322408805915557, 1e-10));
    EXPECT_TRUE(within(limits[0]->upper, 2.258029248169149, 1e-10));

    // Against a baseline's s_p = 1 with 500 degrees of freedom: F(9, 500) at 2.2².
    std::vector<control_chart> baseline = twenty_own_charts();
    baseline[1] = sd_chart(s, {0, 1 / c4(501), 500, false});
    const lot_verdict b = judge_lot(baseline);
    ASSERT_EQ(b.findings.size(), 1u);
    EXPECT_TRUE(within(b.findings[0].p, 6.42052555465274e-06, 1e-9));
}

TEST(LotVerdictEstimatedSigma, SdPointOfTheOnlySubgroupIsNotFlagged) {
    const std::vector<summary> s{{50, 0, 4.0}};
    const std::optional<chart_basis> basis = lot_basis(s);
    ASSERT_TRUE(basis);
    const std::vector<control_chart> charts{sd_chart(s, *basis)};
    const lot_verdict v = judge_lot(charts);
    // Its spread has nothing to be compared with: no point is judged.
    EXPECT_EQ(v.points_judged, 0u);
    EXPECT_EQ(v.charts_judged, 0u);
    EXPECT_TRUE(v.findings.empty());
    EXPECT_FALSE(widened_limits_of(charts[0], v)[0]);
}

TEST(LotVerdictEstimatedSigma, DriftByStudentsT) {
    // The slope of 0.05 a subgroup over s_p = 1 with 1287 degrees of freedom.
    std::vector<summary> s;
    for (int i = 0; i < 13; ++i) s.push_back({100, 0.05 * (i - 6), 1.0});
    const std::vector<control_chart> charts{mean_chart(s, {0, 1 / c4(1288), 1287, true})};
    const lot_verdict v = judge_lot(charts);
    ASSERT_EQ(v.findings.size(), 1u);
    EXPECT_EQ(v.findings[0].kind, finding_kind::drift);
    EXPECT_TRUE(within(v.findings[0].statistic, 6.7453687816160217, 1e-12));
    EXPECT_TRUE(within(v.findings[0].p, 2.3002628640388657e-11, 1e-8));
}

}  // namespace
}  // namespace tavik::otptool::statistics
