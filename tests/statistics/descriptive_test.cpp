// SPDX-License-Identifier: Apache-2.0
// n, mean, sample standard deviation and median, with figures by hand.
#include "statistics/descriptive.h"

#include <vector>

#include <gtest/gtest.h>

namespace tavik::otptool::statistics {
namespace {

TEST(Summary, MeanAndSampleStandardDeviation) {
    // Σ(x - 5)² = 32 over 8 values: variance 32 / 7.
    const std::vector<double> v{2, 4, 4, 4, 5, 5, 7, 9};
    const summary s = summarise(v);
    EXPECT_EQ(s.n, 8u);
    EXPECT_DOUBLE_EQ(s.mean, 5.0);
    ASSERT_TRUE(s.sd);
    EXPECT_DOUBLE_EQ(*s.sd, 2.1380899352993950);
}

TEST(Summary, KeepsTheSpreadOfValuesFarFromZero) {
    // 4, 7, 13, 16 around 1e9: variance (36 + 9 + 9 + 36) / 3 = 30. A sum of
    // squares around 0 would be left with the rounding of 4e18.
    const std::vector<double> v{1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16};
    const summary s = summarise(v);
    EXPECT_DOUBLE_EQ(s.mean, 1e9 + 10);
    ASSERT_TRUE(s.sd);
    EXPECT_NEAR(*s.sd, 5.4772255750516612, 1e-9);
}

TEST(Summary, NoValuesAndOneValue) {
    const summary none = summarise({});
    EXPECT_EQ(none.n, 0u);
    EXPECT_FALSE(none.sd);
    const std::vector<double> one{3.5};
    const summary s = summarise(one);
    EXPECT_EQ(s.n, 1u);
    EXPECT_DOUBLE_EQ(s.mean, 3.5);
    EXPECT_FALSE(s.sd);
}

TEST(Summary, MergedSetsGiveTheFiguresOfAllTheirValues) {
    // 1 to 7: mean 4, Σ(x - 4)² = 28, variance 28 / 6.
    accumulator a, b, empty;
    for (const double x : {1.0, 2.0, 3.0}) a.add(x);
    for (const double x : {4.0, 5.0, 6.0, 7.0}) b.add(x);
    a.merge(b);
    a.merge(empty);
    const summary s = a.result();
    EXPECT_EQ(s.n, 7u);
    EXPECT_DOUBLE_EQ(s.mean, 4.0);
    ASSERT_TRUE(s.sd);
    EXPECT_DOUBLE_EQ(*s.sd, 2.1602468994692869);

    empty.merge(b);  // into an empty set: the other set's own figures
    EXPECT_EQ(empty.result().n, 4u);
    EXPECT_DOUBLE_EQ(empty.result().mean, 5.5);
}

TEST(Summary, SubgroupsByIndexEmptyOnesIncluded) {
    const std::vector<double> v{1, 10, 3, 12, 7};
    const std::vector<std::size_t> of{0, 2, 0, 2, 0};
    const std::vector<summary> s = summarise_subgroups(v, of);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].n, 3u);
    EXPECT_DOUBLE_EQ(s[0].mean, 11.0 / 3);
    EXPECT_EQ(s[1].n, 0u);
    EXPECT_EQ(s[2].n, 2u);
    EXPECT_DOUBLE_EQ(s[2].mean, 11.0);
    ASSERT_TRUE(s[2].sd);
    EXPECT_DOUBLE_EQ(*s[2].sd, 1.4142135623730951);  // sqrt(2)
}

TEST(Median, OddEvenOneAndNone) {
    const std::vector<double> odd{3, 1, 2}, even{4, 1, 3, 2}, one{-7}, ties{5, 1, 5, 5};
    EXPECT_EQ(median(odd), 2.0);
    EXPECT_EQ(median(even), 2.5);
    EXPECT_EQ(median(one), -7.0);
    EXPECT_EQ(median(ties), 5.0);
    EXPECT_FALSE(median({}));
    EXPECT_EQ(even[0], 4.0);  // left in its order
}

}  // namespace
}  // namespace tavik::otptool::statistics
