// SPDX-License-Identifier: Apache-2.0
// Phase I limits: one bad subgroup is set aside and the basis taken again
// from the rest, so that neither its spread nor its mean reaches the other
// subgroups' limits; a set-aside X̄ point's spread allows for a x̿ it had no
// part in; at most half of the subgroups are set aside. Figures from SciPy
// and mpmath, or worked by hand.
#include "statistics/phase_one.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "relative.h"
#include "statistics/lot_verdict.h"

namespace tavik::otptool::statistics {
namespace {

using testing::within;

// 13 subgroups of 10 on 0 with s = 1, subgroup 6 replaced.
std::vector<summary> one_bad(summary bad) {
    std::vector<summary> s(13, summary{10, 0.0, 1.0});
    s[6] = bad;
    return s;
}

// The verdict's point probability for two charts of 13 points: 0.005 / 26.
constexpr double kPointP = 0.005 / 26;

TEST(PhaseOne, OneWideSubgroupIsSetAsideAndTheOthersComeBackInControl) {
    const std::vector<summary> s = one_bad({10, 0.0, 20.0});
    // Around the first basis every clean S point lies beyond: 1 over the
    // others' pooled variance (3708 - 9) / 108 = 34.25 is F(9, 108) with a
    // two-sided p of 4.237e-6 (SciPy), below 0.005 / 26.
    const chart_basis first = *lot_basis(s);
    const std::vector<control_chart> before{mean_chart(s, first), sd_chart(s, first)};
    EXPECT_EQ(judge_lot(before).findings.size(), 13u);

    const phase_one_charts p = phase_one(s, kPointP);
    ASSERT_EQ(p.set_aside.size(), 1u);
    EXPECT_EQ(p.set_aside[0].subgroup, 6u);
    EXPECT_EQ(p.set_aside[0].chart, chart_kind::sd);
    EXPECT_GT(p.set_aside[0].z, 0);
    EXPECT_EQ(p.passes, 2u);
    // The basis of the twelve: s_p = 1 over 108 degrees of freedom, σ̂ = 1 / c4(109).
    EXPECT_EQ(p.sd.basis.df, 108u);
    EXPECT_TRUE(within(p.sd.basis.sigma, 1 / 0.997687895299395647560372879687, 1e-13));
    EXPECT_EQ(p.sd.basis.values, 120u);
    EXPECT_FALSE(p.sd.point(6).in_basis);
    EXPECT_TRUE(p.sd.point(5).in_basis);
    // Only the wide subgroup is flagged: 400 / 1 is F(9, 108) with an upper tail of 1.22e-78.
    const lot_verdict v = judge_lot(std::vector<control_chart>{p.mean, p.sd});
    ASSERT_EQ(v.findings.size(), 1u);
    EXPECT_EQ(v.findings[0].chart, 1u);
    EXPECT_EQ(v.findings[0].first, 6u);
    EXPECT_TRUE(within(v.findings[0].p, 2 * 1.221226188755162e-78, 1e-8));
}

TEST(PhaseOne, ASetAsideMeanIsJudgedAgainstTheOthersMean) {
    const std::vector<summary> s = one_bad({10, 5.0, 1.0});
    const phase_one_charts p = phase_one(s, kPointP);
    ASSERT_EQ(p.set_aside.size(), 1u);
    EXPECT_EQ(p.set_aside[0].chart, chart_kind::mean);
    EXPECT_EQ(p.mean.basis.grand_mean, 0.0);
    // x̄ - x̿ of a subgroup of 10 against 120 others spreads by
    // √(1/10 + 1/120) = √0.108333 σ: its widened limit lies 1.040833 times
    // farther out than a kept subgroup's 1/√10.
    const lot_verdict v = judge_lot(std::vector<control_chart>{p.mean, p.sd});
    const auto wide = widened_limits_of(p.mean, v);
    ASSERT_TRUE(wide[6] && wide[5]);
    EXPECT_TRUE(within(wide[6]->upper / wide[5]->upper, 1.0408329997330663, 1e-12));
    ASSERT_EQ(v.findings.size(), 1u);
    EXPECT_EQ(v.findings[0].first, 6u);
}

TEST(PhaseOne, AtMostHalfTheSubgroupsAreSetAside) {
    // Seven subgroups, four ever wider than the three ordinary ones: the
    // widest goes first, then the next; the fourth stays in the basis once
    // three, half of seven rounded down, are set aside.
    const std::vector<summary> s{{10, 0, 1.0},    {10, 0, 1.0},   {10, 0, 1.0}, {10, 0, 1000.0},
                                 {10, 0, 300.0}, {10, 0, 100.0}, {10, 0, 30.0}};
    const phase_one_charts p = phase_one(s, 0.005 / 14);
    ASSERT_EQ(p.set_aside.size(), 3u);
    EXPECT_EQ(p.set_aside[0].subgroup, 3u);
    EXPECT_EQ(p.set_aside[1].subgroup, 4u);
    EXPECT_EQ(p.set_aside[2].subgroup, 5u);
    EXPECT_TRUE(p.sd.point(6).in_basis);
    EXPECT_EQ(p.passes, 4u);
}

// As many subgroups beyond as may be set aside, half of those with values
// rounded down: every one of them goes, one a pass, and the basis is the four
// ordinary subgroups': s_p = 1 over 36 degrees of freedom, σ̂ = 1 / c4(37)
// (mpmath: c4(37) = 0.99308049855238148886).
TEST(PhaseOne, ExactlyTheSubgroupsThatMayBeSetAsideAreAllSetAside) {
    struct exact_case {
        const char* name;
        std::vector<summary> subgroups;
        std::vector<std::size_t> set_aside;  // in the order of the passes
    };
    const summary ordinary{10, 0, 1.0};
    const exact_case cases[] = {
        {"three of seven",
         {ordinary, {10, 0, 1000.0}, ordinary, {10, 0, 300.0}, ordinary, {10, 0, 100.0}, ordinary},
         {1, 3, 5}},
        {"four of eight",
         {{10, 0, 30.0}, ordinary, {10, 0, 1000.0}, ordinary, {10, 0, 300.0}, ordinary, {10, 0, 100.0}, ordinary},
         {2, 4, 6, 0}},
    };
    for (const exact_case& c : cases) {
        SCOPED_TRACE(c.name);
        const phase_one_charts p = phase_one(c.subgroups, 0.005 / (2 * c.subgroups.size()));
        std::vector<std::size_t> set_aside;
        for (const set_aside_subgroup& a : p.set_aside) {
            set_aside.push_back(a.subgroup);
            EXPECT_EQ(a.chart, chart_kind::sd);
        }
        EXPECT_EQ(set_aside, c.set_aside);
        EXPECT_EQ(p.passes, c.set_aside.size() + 1);
        EXPECT_EQ(p.sd.basis.df, 36u);
        EXPECT_EQ(p.sd.basis.values, 40u);
        EXPECT_TRUE(within(p.sd.basis.sigma, 1.00696771455859328998, 1e-13));
        for (std::size_t i = 0; i < c.subgroups.size(); ++i)
            EXPECT_EQ(p.sd.point(i).in_basis, c.subgroups[i].sd == 1.0) << "subgroup " << i;
    }
}

TEST(PhaseOne, NothingBeyondIsOnePass) {
    const phase_one_charts p = phase_one(std::vector<summary>(13, summary{10, 0.0, 1.0}), kPointP);
    EXPECT_TRUE(p.set_aside.empty());
    EXPECT_EQ(p.passes, 1u);
}

TEST(LotVerdictJudgedPoints, TheOnlySubgroupsMeanIsNotJudgedAgainstItself) {
    const std::vector<summary> s{{50, 3.0, 4.0}};
    const std::vector<control_chart> charts{mean_chart(s, *lot_basis(s)), sd_chart(s, *lot_basis(s))};
    const lot_verdict v = judge_lot(charts);
    EXPECT_EQ(v.points_judged, 0u);
    EXPECT_EQ(v.charts_judged, 0u);
    EXPECT_EQ(v.drift_charts, 0u);
}

}  // namespace
}  // namespace tavik::otptool::statistics
