// SPDX-License-Identifier: Apache-2.0
// The Anderson–Darling test of normality: A² against SciPy's
// scipy.stats.anderson (1.x, "norm"), A*² = A²(1 + 0.75/n + 2.25/n²) and its
// p worked out in Python from D'Agostino and Stephens' Table 4.9, one set in
// each of the table's four ranges and a two-humped set far beyond them; and
// values read to a resolution spread over it, worked by hand.
#include "statistics/normality.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "relative.h"

namespace tavik::otptool::statistics {
namespace {

using testing::within;

struct reference_set {
    const char* name;
    std::vector<double> values;
    double a2, a2_star, p;
};

const reference_set kSets[] = {
    {"near normal, A*2 below 0.2",
     {5.126, 4.868, 5.64, 5.105, 4.464, 5.362, 6.304, 5.947, 4.296, 3.735, 4.377, 5.041, 2.675, 4.781, 3.754, 4.268},
     0.17772605359032667, 0.18761900774525697, 0.9032581452130688},
    {"A*2 from 0.2 to 0.34",
     {4.198, 3.676, 4.752, 5.42, 6.136, 5.11, 4.447, 4.215, 5.749, 6.635, 5.273, 3.767, 4.042, 6.6, 5.203, 3.268},
     0.2224918399728537, 0.23487663965884265, 0.7925409118685811},
    {"twelve normal values, A*2 from 0.34 to 0.6",
     {12.509, 11.554, 11.93, 7.836, 11.734, 9.664, 9.621, 12.241, 9.126, 7.441, 9.061, 7.606},
     0.5106167771680958, 0.5505087128843533, 0.1562732243268246},
    {"exponential values, A*2 above 0.6",
     {0.743, 3.31, 0.057, 0.933, 2.14, 2.4, 0.531, 1.25, 0.095, 0.832, 1.569, 0.635, 0.102, 2.87, 5.026},
     0.6225920824168334, 0.6599476073618434, 0.08493746350652738},
    {"a long upper tail, A*2 near 1",
     {7.041, 2.444, 5.418, 4.432, 4.547, 4.784, 2.98, 4.768, 4.135, 8.323, 5.226, 4.647, 4.719, 4.332, 3.945, 4.609},
     0.948149923366806, 1.0009277999604662, 0.012253271948675086},
    {"two humps 8 sigma apart",
     {-0.17, -0.68, 1.274, 0.057, 0.795, -1.047, 0.461, 1.422, -0.707, 0.666, 0.481, -0.065, -1.251, 0.283,
      -0.27, 0.602, 0.779, 1.535, -0.837, 0.865, 8.701, 8.075, 8.612, 8.132, 8.671, 8.392, 7.437, 8.107,
      8.664, 7.148, 7.602, 9.315, 8.325, 7.381, 7.439, 9.421, 8.472, 6.112, 8.526, 7.124},
     3.568287577624247, 3.640210874110736, 4.399421572631455e-09},
};

TEST(AndersonDarling, AgainstReferenceFigures) {
    for (const reference_set& s : kSets) {
        SCOPED_TRACE(s.name);
        const std::optional<normality_test> t = anderson_darling_normal(s.values);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->n, s.values.size());
        EXPECT_TRUE(within(t->a2, s.a2, 1e-11));
        EXPECT_TRUE(within(t->a2_star, s.a2_star, 1e-11));
        EXPECT_TRUE(within(t->p, s.p, 1e-9));
    }
}

TEST(AndersonDarling, OrderOfTheValuesDoesNotMatter) {
    std::vector<double> reversed(kSets[2].values.rbegin(), kSets[2].values.rend());
    const std::optional<normality_test> t = anderson_darling_normal(reversed);
    ASSERT_TRUE(t);
    EXPECT_TRUE(within(t->a2, 0.5106167771680958, 1e-11));
}

// 300,001 values, enough to be worked in several blocks of unequal size:
// the sum of three Weyl sequences (the fractional parts of i·φ⁻¹, i·(√2 − 1)
// and i·(√3 − 1)), given unsorted; A² from scipy.stats.anderson over the
// same doubles (scipy 1.10).
std::vector<double> weyl_sums(std::size_t n) {
    std::vector<double> out;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i);
        out.push_back(std::fmod(k * 0.6180339887498949, 1.0) + std::fmod(k * 0.41421356237309515, 1.0) +
                      std::fmod(k * 0.7320508075688772, 1.0));
    }
    return out;
}

TEST(AndersonDarling, AMillionScaleSetAgainstScipy) {
    const std::vector<double> values = weyl_sums(300001);
    const std::optional<normality_test> t = anderson_darling_normal(values);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->n, 300001u);
    EXPECT_TRUE(within(t->a2, 100.7473368132487, 1e-9)) << t->a2;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(spread_over_resolution(values), sorted);  // no two equal: sorted, nothing spread
}

TEST(AndersonDarling, AbsentWhereItCannotBeTaken) {
    EXPECT_FALSE(anderson_darling_normal(std::vector<double>{1, 2, 3, 4, 5, 6, 7}));  // fewer than 8
    EXPECT_FALSE(anderson_darling_normal(std::vector<double>(20, 0.5)));              // no spread
    EXPECT_FALSE(anderson_darling_normal(std::vector<double>{1, 2, 3, 4, 5, 6, 7, NAN}));
    EXPECT_FALSE(anderson_darling_normal(std::vector<double>{1, 2, 3, 4, 5, 6, 7, INFINITY}));
}

TEST(AndersonDarling, AValueFarOutGivesATinyPNotNaN) {
    // One value 1e6 sigma out: its tails underflow, and the test still says no.
    std::vector<double> values = {0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 0.7, -0.8, 0.9, -1.0};
    values.push_back(1e7);
    const std::optional<normality_test> t = anderson_darling_normal(values);
    ASSERT_TRUE(t);
    EXPECT_TRUE(std::isfinite(t->a2));
    EXPECT_LT(t->p, kNormalitySignificance);
    EXPECT_GT(t->p, 0);
}

TEST(SpreadOverResolution, RunsOfEqualValuesFillTheirStep) {
    // Steps of 0.5: the three 1.0s spread over 0.75 … 1.25 at 0.8333, 1, 1.1667;
    // the two 2.0s over 1.75 … 2.25 at 1.875, 2.125; 1.5 stays.
    const std::vector<double> out = spread_over_resolution(std::vector<double>{2.0, 1.0, 1.5, 1.0, 2.0, 1.0});
    const std::vector<double> expected = {0.75 + 0.5 / 6, 1.0, 1.25 - 0.5 / 6, 1.5, 1.875, 2.125};
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(within(out[i], expected[i], 1e-15)) << i;
}

TEST(SpreadOverResolution, AllEqualOrNoTiesLeftAsTheyAre) {
    EXPECT_EQ(spread_over_resolution(std::vector<double>{3, 3, 3}), (std::vector<double>{3, 3, 3}));
    EXPECT_EQ(spread_over_resolution(std::vector<double>{0.3, 0.1, 0.2}), (std::vector<double>{0.1, 0.2, 0.3}));
}

}  // namespace
}  // namespace tavik::otptool::statistics
