// SPDX-License-Identifier: Apache-2.0
// The Western Electric rules and the trend rule: for each, a series that
// trips it and one that just does not, on standardised points written out.
#include "statistics/chart_rules.h"

#include <cmath>
#include <string>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::otptool::statistics {
namespace {

// Marks a point without a standardised value in the series below. NaN compares unequal even to
// itself, so it has to be recognised with isnan.
constexpr double kNotJudged = NAN;

// A chart whose points are the given standardised values: subgroups of one
// around x̿ 0 and σ̂ 1, each mean its own z (NaN: an empty subgroup, not
// judged). An S chart's subgroups are pairs of sd 1 + z instead, rising and
// falling with z. The chart views its subgroups, so they are kept for the run.
control_chart chart_of(chart_kind kind, const std::vector<double>& z) {
    static std::deque<std::vector<summary>> kept;
    std::vector<summary>& s = kept.emplace_back();
    for (const double v : z)
        s.push_back(std::isnan(v)                 ? summary{}
                    : kind == chart_kind::mean ? summary{1, v, std::nullopt}
                                               : summary{2, 0, 1 + v});
    return kind == chart_kind::mean ? mean_chart(s, {0, 1}) : sd_chart(s, {0, 1});
}

struct expected_signal {
    chart_rule rule;
    chart_side side;
    // The points that count towards the signal, not the whole window examined: 2.1, 0, 2.05 gives
    // 0 and 2.
    std::vector<std::size_t> subgroups;
};

struct rule_case {
    const char* name;
    std::vector<double> z;
    std::vector<expected_signal> signals;
};

constexpr auto kAbove = chart_side::above, kBelow = chart_side::below;
constexpr auto kRule1 = chart_rule::beyond_3_sigma, kRule2 = chart_rule::two_of_three_beyond_2_sigma,
               kRule3 = chart_rule::four_of_five_beyond_1_sigma, kRule4 = chart_rule::eight_on_one_side,
               kTrend = chart_rule::six_trending;

// Thresholds are strict: 3.0, 2.0 and 1.0 are not beyond their lines, a point on the centre breaks
// a run and a tie breaks a trend. Near misses test window length: with points 0, 1, 4 and 5 beyond
// 1 sigma, each window of five holds only three. Overlapping windows merge, so ten points on one
// side give one signal, not three. A point not judged is skipped without breaking the run, so
// eight others around it still trip rule 4.
const rule_case kCases[] = {
    {"one_beyond_3_sigma", {0.5, 3.01, -0.5}, {{kRule1, kAbove, {1}}}},
    {"one_below_3_sigma", {-3.5}, {{kRule1, kBelow, {0}}}},
    {"exactly_at_3_sigma_is_not_beyond", {0.5, 3.0, -3.0, -0.5}, {}},

    {"two_of_three_beyond_2_sigma", {2.1, 0, 2.05}, {{kRule2, kAbove, {0, 2}}}},
    {"two_of_three_below_2_sigma", {-2.5, -2.5, 0}, {{kRule2, kBelow, {0, 1}}}},
    {"two_beyond_2_sigma_four_apart", {2.1, 0, 0, 2.1}, {}},
    {"two_beyond_2_sigma_on_opposite_sides", {2.1, 2.0, -2.1}, {}},

    {"four_of_five_beyond_1_sigma", {1.1, 1.2, 0.3, 1.1, 1.5}, {{kRule3, kAbove, {0, 1, 3, 4}}}},
    {"four_of_five_below_1_sigma", {-1.1, -1.2, -1.3, 0.3, -1.5}, {{kRule3, kBelow, {0, 1, 2, 4}}}},
    {"three_of_five_beyond_1_sigma", {1.1, 1.1, 1.0, 1.0, 1.1}, {}},
    {"two_pairs_beyond_1_sigma_in_six", {1.1, 1.1, 0.3, 0.3, 1.1, 1.1}, {}},

    {"eight_on_one_side", {0.1, 0.2, 0.1, 0.3, 0.2, 0.1, 0.4, 0.2}, {{kRule4, kAbove, {0, 1, 2, 3, 4, 5, 6, 7}}}},
    {"eight_below", {-0.1, -0.2, -0.1, -0.3, -0.2, -0.1, -0.4, -0.2}, {{kRule4, kBelow, {0, 1, 2, 3, 4, 5, 6, 7}}}},
    {"seven_on_one_side", {0.1, 0.2, 0.1, 0.3, 0.2, 0.1, 0.4}, {}},
    {"eight_broken_by_a_point_on_the_centre", {0.1, 0.2, 0.1, 0.3, 0.0, 0.1, 0.4, 0.2}, {}},
    {"ten_on_one_side_are_one_signal",
     {0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2},
     {{kRule4, kAbove, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}},

    {"six_rising", {-0.5, -0.3, -0.1, 0.1, 0.3, 0.5}, {{kTrend, kAbove, {0, 1, 2, 3, 4, 5}}}},
    {"six_falling", {0.5, 0.3, 0.1, -0.1, -0.3, -0.5}, {{kTrend, kBelow, {0, 1, 2, 3, 4, 5}}}},
    {"five_rising", {-0.5, -0.3, -0.1, 0.1, 0.3}, {}},
    {"six_rising_but_for_a_tie", {-0.5, -0.3, -0.1, -0.1, 0.3, 0.5}, {}},

    {"points_not_judged_are_passed_over",
     {0.1, 0.1, 0.1, 0.1, kNotJudged, 0.1, 0.1, 0.1, 0.1},
     {{kRule4, kAbove, {0, 1, 2, 3, 5, 6, 7, 8}}}},
    {"every_signal_listed_by_rule_then_subgroup",
     {3.5, 3.5, 0},
     {{kRule1, kAbove, {0}}, {kRule1, kAbove, {1}}, {kRule2, kAbove, {0, 1}}}},
};

class ChartRules : public ::testing::TestWithParam<rule_case> {};

TEST_P(ChartRules, SignalsAsExpected) {
    const rule_case& c = GetParam();
    // A mean chart is needed here, because the trend cases would give nothing on another kind.
    const std::vector<chart_signal> got = find_signals(chart_of(chart_kind::mean, c.z));
    // ASSERT, because the loop indexes both lists with the same i and a size mismatch would read
    // past the shorter one.
    ASSERT_EQ(got.size(), c.signals.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].rule, c.signals[i].rule) << rule_text(got[i].rule);
        EXPECT_EQ(got[i].side, c.signals[i].side);
        EXPECT_EQ(got[i].subgroups, c.signals[i].subgroups);
        EXPECT_EQ(got[i].first, c.signals[i].subgroups.front());
        EXPECT_EQ(got[i].last, c.signals[i].subgroups.back());
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Series, ChartRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrendRule, OnlyOnMeanCharts) {
    // The same series as six_rising, which trips the trend rule on a mean chart. It crosses the
    // centre and stays within 0.5, so no other rule could add a signal.
    EXPECT_TRUE(find_signals(chart_of(chart_kind::sd, {-0.5, -0.3, -0.1, 0.1, 0.3, 0.5})).empty());
}

TEST(TrendRule, FollowsTheMeansNotTheStandardisedPoints) {
    // Means rising by 0.1 below x̿ = 10 with sizes 4, 1, 4, 1, 4, 1: the
    // standardised points -2, -0.9, -1.6, -0.7, -1.2, -0.5 do not rise steadily.
    const std::vector<summary> s{{4, 9.0, 1.0}, {1, 9.1, std::nullopt}, {4, 9.2, 1.0},
                                 {1, 9.3, std::nullopt}, {4, 9.4, 1.0}, {1, 9.5, std::nullopt}};
    // No other rule fires: only three points lie beyond 1 sigma, -2 is not beyond 2 sigma, and six
    // points are too few for a run of eight.
    const std::vector<chart_signal> got = find_signals(mean_chart(s, {10.0, 1.0}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rule, kTrend);
    // For a trend the side gives the direction: rising means report above, although all six lie
    // below the centre.
    EXPECT_EQ(got[0].side, kAbove);
    EXPECT_EQ(got[0].subgroups, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace tavik::otptool::statistics
