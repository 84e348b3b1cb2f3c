// SPDX-License-Identifier: Apache-2.0
// The lot-wide false-alarm rate measured on simulated lots in control: the
// chart rules together fire on most of them, the verdict on at most 1 %;
// and a drift like the one a quality engineer found by hand is flagged.
#include <gtest/gtest.h>

#include "simulated_lot.h"

namespace tavik::otptool::statistics::simulation {
namespace {

// Ten values, 13 days of 90 to 110 modules: 20 charts of 13 points.
TEST(FalseAlarm, RulesFireOnMostLotsInControlAndTheVerdictOnAtMostOnePercent) {
    constexpr std::size_t kLots = 2000;
    const tally t = simulate({}, kLots, 20261225);
    EXPECT_EQ(t.lots, kLots);
    EXPECT_EQ(t.points_judged, 260u);
    // The raw rules: each lot has 260 points, and the rules fire somewhere on most.
    EXPECT_GT(t.any_rule, kLots / 2) << "raw rules fired on " << t.any_rule;
    // A lot-wide rate of 1 % gives more than 35 flagged lots in 2000 less than
    // once in a thousand runs (binomial upper tail 0.00075).
    EXPECT_LE(t.verdict, 35u) << "verdict flagged " << t.verdict;
}

// Subgroups of five consecutive modules: the S chart's skewed spread, judged
// by its exact probability, keeps the rate with 20 charts of 52 points.
TEST(FalseAlarm, SmallSubgroupsKeepTheVerdictsRate) {
    constexpr std::size_t kLots = 1000;
    const tally t = simulate({10, 52, 5, 5, 0}, kLots, 1225);
    EXPECT_EQ(t.points_judged, 1040u);
    EXPECT_GT(t.any_rule, kLots / 2) << "raw rules fired on " << t.any_rule;
    EXPECT_LE(t.verdict, 21u) << "verdict flagged " << t.verdict;  // binomial tail at 1 %: 0.00065
}

// r/g varying by 1.5 % of its golden (σ ≈ 0.0083 at 0.55) and drifting by
// 0.00079 a day (0.54857 on day 2 to 0.55726 on day 13): 0.095σ a day.
TEST(FalseAlarm, ADailyDriftIsFlagged) {
    constexpr std::size_t kLots = 200;
    const tally t = simulate({10, 13, 90, 110, 0.095}, kLots, 7);
    EXPECT_EQ(t.verdict, kLots);
    EXPECT_EQ(t.verdict_drift, kLots);
}

}  // namespace
}  // namespace tavik::otptool::statistics::simulation
