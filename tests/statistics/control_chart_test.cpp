// SPDX-License-Identifier: Apache-2.0
// X̄ and S chart limits and standardised points for subgroups of different
// sizes. S limits: c4 ± 3 sqrt(1 - c4²) times σ̂, the B5 and B6 factors of
// Montgomery's Appendix VI (B6(4) = 2.088, B5(10) = 0.276, B6(10) = 1.669),
// here to full precision from mpmath (reference_values.py).
#include "statistics/control_chart.h"

#include <vector>

#include <gtest/gtest.h>

#include "relative.h"

namespace tavik::otptool::statistics {
namespace {

using testing::within;

TEST(MeanChart, LimitsNarrowWithTheSquareRootOfEachSize) {
    const std::vector<summary> s{{4, 12.0, 1.0}, {9, 9.0, 1.0}, {0, 0.0, std::nullopt}, {16, 10.75, 1.0}};
    const control_chart c = mean_chart(s, {10.0, 2.0});
    ASSERT_EQ(c.size(), 4u);
    struct expected {
        double lower, upper, z;
    };
    const expected e[] = {{7.0, 13.0, 2.0}, {8.0, 12.0, -1.5}, {}, {8.5, 11.5, 1.5}};
    for (const std::size_t i : {0u, 1u, 3u}) {
        SCOPED_TRACE(i);
        const chart_point p = c.point(i);
        EXPECT_EQ(p.subgroup, i);
        EXPECT_DOUBLE_EQ(p.centre, 10.0);
        EXPECT_DOUBLE_EQ(p.lower, e[i].lower);
        EXPECT_DOUBLE_EQ(p.upper, e[i].upper);
        ASSERT_TRUE(p.z);
        EXPECT_DOUBLE_EQ(*p.z, e[i].z);
    }
    EXPECT_FALSE(c.point(2).z);  // an empty subgroup is not judged
}

TEST(MeanChart, NoSpreadNoStandardisedPoints) {
    const std::vector<summary> s{{4, 12.0, 0.0}};
    EXPECT_FALSE(mean_chart(s, {12.0, 0.0}).point(0).z);
}

TEST(SdChart, CentreAndLimitsFromC4AndTheLowerFlooredAtZero) {
    const std::vector<summary> s{
        {4, 10.0, 1.0}, {10, 10.0, 3.0}, {1, 10.0, std::nullopt}, {25, 10.0, 0.5}, {100000, 10.0, 1.0}};
    const control_chart two = sd_chart(s, {10.0, 2.0});
    // n = 4, σ̂ = 2: B5(4) < 0, so the lower limit is 0.
    EXPECT_TRUE(within(two.point(0).centre, 2 * 0.92131773192356126, 1e-14));
    EXPECT_EQ(two.point(0).lower, 0.0);
    EXPECT_TRUE(within(two.point(0).upper, 2 * 2.0877493551184334, 1e-14));
    // n = 10, σ̂ = 2, s = 3.
    EXPECT_TRUE(within(two.point(1).lower, 2 * 0.27594884059314917, 1e-13));
    EXPECT_TRUE(within(two.point(1).upper, 2 * 1.6693697076500273, 1e-14));
    ASSERT_TRUE(two.point(1).z);
    EXPECT_TRUE(within(*two.point(1).z, 2.2707025781474228, 1e-13));
    EXPECT_FALSE(two.point(2).z);  // one module has no standard deviation

    const control_chart half = sd_chart(s, {10.0, 0.5});
    EXPECT_TRUE(within(half.point(3).centre, 0.49482018779285154, 1e-14));
    EXPECT_TRUE(within(half.point(3).lower, 0.27946737083002608, 1e-13));
    EXPECT_TRUE(within(half.point(3).upper, 0.71017300475567700, 1e-14));
    ASSERT_TRUE(half.point(3).z);
    EXPECT_NEAR(*half.point(3).z, (0.5 - 0.49482018779285154) / ((0.71017300475567700 - 0.49482018779285154) / 3), 1e-12);

    // A subgroup of 100,000: the limits close in on σ̂ and keep their digits.
    const control_chart one = sd_chart(s, {10.0, 1.0});
    // 1 - c4² of 100,000 rests on the last digits of a double Γ ratio near
    // √x: about 1e-10 of it is left, 5e-13 of the limits.
    EXPECT_TRUE(within(one.point(4).lower, 0.99328927088978214, 1e-12));
    EXPECT_TRUE(within(one.point(4).upper, 1.0067057290664676, 1e-12));
}

TEST(LotBasis, GrandMeanOfEveryValueAndPooledSigma) {
    // {1, 3} and {2, 4, 6}: x̿ = 16 / 5; s_p² = (1 · 2 + 2 · 4) / 3; σ̂ = s_p / c4(4).
    const std::vector<double> a{1, 3}, b{2, 4, 6};
    const std::vector<summary> s{summarise(a), summarise(b)};
    const std::optional<chart_basis> basis = lot_basis(s);
    ASSERT_TRUE(basis);
    EXPECT_DOUBLE_EQ(basis->grand_mean, 3.2);
    EXPECT_TRUE(within(basis->sigma, 1.9816636488030055, 1e-14));

    const std::vector<summary> singles{{1, 3.0, std::nullopt}};
    EXPECT_FALSE(lot_basis(singles));
}

}  // namespace
}  // namespace tavik::otptool::statistics
