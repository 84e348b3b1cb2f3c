// SPDX-License-Identifier: Apache-2.0
// The group and baseline tests: two proportions (pooled z, Fisher's exact
// test), Welch's t test and the F test, against figures worked by hand and
// from SciPy (reference_values.py).
#include "statistics/comparison_tests.h"

#include <gtest/gtest.h>

#include "relative.h"

namespace tavik::otptool::statistics {
namespace {

using testing::within;

TEST(TwoProportionZ, GroupWithLowerYield) {
    // 180 of 200 against 776 of 800: pooled 0.956,
    // z = (0.9 - 0.97) / sqrt(0.956 · 0.044 · (1/200 + 1/800)) = -4.3172.
    const std::optional<z_test> t = pooled_two_proportion_z({180, 200}, {776, 800});
    ASSERT_TRUE(t);
    EXPECT_TRUE(within(t->z, -4.3172057514311453, 1e-13));
    EXPECT_TRUE(within(t->p, 7.9008424931881138e-06, 1e-10));
    // The same sets the other way round: a higher yield is no evidence of a lower one.
    const std::optional<z_test> back = pooled_two_proportion_z({776, 800}, {180, 200});
    ASSERT_TRUE(back);
    EXPECT_TRUE(within(back->p, 1 - 7.9008424931881138e-06, 1e-14));
}

TEST(TwoProportionZ, AbsentWithoutVariance) {
    EXPECT_FALSE(pooled_two_proportion_z({50, 50}, {900, 900}));
    EXPECT_FALSE(pooled_two_proportion_z({0, 0}, {900, 1000}));
}

TEST(FisherExact, LadyTastingTea) {
    // 3 of 4 failed against 1 of 4: P(X >= 3) = (C(4,3) C(4,1) + C(4,4) C(4,0)) / C(8,4) = 17 / 70.
    const std::optional<double> p = fisher_exact_lower_yield({1, 4}, {3, 4});
    ASSERT_TRUE(p);
    EXPECT_TRUE(within(*p, 17.0 / 70, 1e-13));
}

TEST(FisherExact, AgainstReferenceFigures) {
    const std::optional<double> few = fisher_exact_lower_yield({37, 40}, {958, 960});
    ASSERT_TRUE(few);
    EXPECT_TRUE(within(*few, 0.00056196246500844532, 1e-11));
    const std::optional<double> none = fisher_exact_lower_yield({30, 30}, {995, 1000});
    ASSERT_TRUE(none);
    EXPECT_TRUE(within(*none, 1.0, 1e-13));
    EXPECT_FALSE(fisher_exact_lower_yield({0, 0}, {1, 2}));
}

TEST(LowerYieldTest, FisherWhenAnExpectedCountIsBelowFive) {
    // 1000 modules, 5 failed: a group of 40 expects 0.2 failures.
    EXPECT_DOUBLE_EQ(smallest_expected_count({37, 40}, {958, 960}), 40.0 * 5 / 1000);
    const std::optional<yield_test> small = lower_yield_test({37, 40}, {958, 960});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->method, yield_method::fisher_exact);
    EXPECT_FALSE(small->z);
    EXPECT_TRUE(within(small->p, 0.00056196246500844532, 1e-11));

    // 44 failures in 1000; the group of 200 expects 8.8.
    const std::optional<yield_test> large = lower_yield_test({180, 200}, {776, 800});
    ASSERT_TRUE(large);
    EXPECT_EQ(large->method, yield_method::pooled_z);
    ASSERT_TRUE(large->z);
    EXPECT_TRUE(within(*large->z, -4.3172057514311453, 1e-13));
    EXPECT_TRUE(within(large->p, 7.9008424931881138e-06, 1e-10));
}

TEST(WelchT, SmallSamplesOfUnequalSpread) {
    // 20.0 ± 2.0 (10) against 22.0 ± 4.0 (15):
    // df = (0.4 + 16/15)² / (0.4²/9 + (16/15)²/14) = 21.718.
    const std::optional<t_test> t = welch_t_test({10, 20.0, 2.0}, {15, 22.0, 4.0});
    ASSERT_TRUE(t);
    EXPECT_TRUE(within(t->t, -1.6514456476895407, 1e-13));
    EXPECT_TRUE(within(t->df, 21.717948717948723, 1e-13));
    EXPECT_TRUE(within(t->p, 0.11303476709873032, 1e-11));
}

TEST(WelchT, TwoLotsOfWhiteBalanceRatios) {
    const std::optional<t_test> t = welch_t_test({1300, 0.5523, 0.0081}, {1250, 0.5516, 0.0079});
    ASSERT_TRUE(t);
    EXPECT_TRUE(within(t->t, 2.2092108782573869, 1e-11));
    EXPECT_TRUE(within(t->df, 2547.4837841371859, 1e-12));
    EXPECT_TRUE(within(t->p, 0.027248652039374655, 1e-10));
}

TEST(WelchT, AbsentWithoutSpreadOrWithOneValue) {
    EXPECT_FALSE(welch_t_test({10, 1.0, 0.0}, {10, 2.0, 0.0}));
    EXPECT_FALSE(welch_t_test({1, 1.0, std::nullopt}, {10, 2.0, 1.0}));
}

TEST(VarianceRatio, BothSidesOfTheFDistribution) {
    const std::optional<f_test> low = variance_ratio_test({10, 20.0, 2.0}, {15, 22.0, 4.0});
    ASSERT_TRUE(low);
    EXPECT_DOUBLE_EQ(low->ratio_of_sds, 0.5);
    EXPECT_DOUBLE_EQ(low->f, 0.25);
    EXPECT_EQ(low->df1, 9.0);
    EXPECT_EQ(low->df2, 14.0);
    EXPECT_TRUE(within(low->p, 0.042345065880030883, 1e-11));

    const std::optional<f_test> high = variance_ratio_test({1300, 0.55, 0.0095}, {1250, 0.55, 0.0080});
    ASSERT_TRUE(high);
    EXPECT_TRUE(within(high->ratio_of_sds, 1.1875, 1e-15));
    EXPECT_TRUE(within(high->p, 1.0005574992383848e-09, 1e-8));

    const std::optional<f_test> same = variance_ratio_test({30, 1.0, 2.0}, {30, 5.0, 2.0});
    ASSERT_TRUE(same);
    EXPECT_TRUE(within(same->p, 1.0, 1e-14));
    EXPECT_FALSE(variance_ratio_test({30, 1.0, 0.0}, {30, 5.0, 2.0}));
}

}  // namespace
}  // namespace tavik::otptool::statistics
