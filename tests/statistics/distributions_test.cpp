// SPDX-License-Identifier: Apache-2.0
// Normal, Student's t, F and chi-square against closed forms worked out by
// hand and figures from SciPy and mpmath (reference_values.py).
#include "statistics/distributions.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "relative.h"

namespace tavik::otptool::statistics {
namespace {

using testing::within;

// The lower and upper tail are stored separately because 1 - cdf cannot recover a small upper
// tail: at z = 10 the cdf rounds to 1.0, so the subtraction would give 0 instead of 7.6e-24.
struct normal_case {
    double z, cdf, upper;
};
TEST(Normal, BothTailsKeepTheirDigits) {
    const normal_case cases[] = {
        {-1.96, 0.024997895148220435, 0.97500210485177952},
        {-3.0, 0.0013498980316300933, 0.9986501019683699},
        {0.5, 0.69146246127401312, 0.30853753872598688},
        {6.0, 0.9999999990134123, 9.8658764503769458e-10},
        {10.0, 1.0, 7.6198530241604696e-24},
    };
    for (const normal_case& c : cases) {
        // Puts z in the failure message, which otherwise would not tell which row failed.
        SCOPED_TRACE(c.z);
        EXPECT_TRUE(within(normal_cdf(c.z), c.cdf, 1e-14));
        EXPECT_TRUE(within(normal_upper_tail(c.z), c.upper, 1e-13));
    }
}

// The argument is the probability above the point, so 0.025 gives +1.96 and 0.9 gives a negative
// z. Passing 1e-12 directly keeps its digits; as a lower probability, 1 - 1e-12 would hold the
// tail to about four.
TEST(Normal, UpperQuantile) {
    const double cases[][2] = {
        {0.025, 1.9599639845400545},
        {1e-6, 4.7534243088228987},
        {1e-12, 7.0344838253011313},
        {0.9, -1.2815515655446004},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_TRUE(within(normal_upper_quantile(c[0]), c[1], 1e-13));
    }
    // The probability must lie strictly between 0 and 1. At either end the quantile would be
    // infinite, and NaN is expected instead.
    EXPECT_TRUE(std::isnan(normal_upper_quantile(0)));
    EXPECT_TRUE(std::isnan(normal_upper_quantile(1)));
}

// At t = 0 both forms reduce to 1/2. At t = 0.8 they give about 0.715 for one degree and 0.746 for
// two.
TEST(StudentT, ClosedFormsForOneAndTwoDegrees) {
    // One degree: Cauchy, 1/2 + atan(t)/π. Two: 1/2 + t / (2 sqrt(2 + t²)).
    for (const double t : {-40.0, -3.0, -0.25, 0.0, 0.8, 7.5}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(within(student_t_cdf(t, 1), 0.5 + std::atan(t) / std::numbers::pi, 1e-13));
        EXPECT_TRUE(within(student_t_cdf(t, 2), 0.5 + t / (2 * std::sqrt(2 + t * t)), 1e-13));
    }
}

// two_sided is P(|T| > |t|), twice the smaller tail: 2 · (1 - 0.94903) = 0.10194 for t = 2, and 2
// · 0.10853 = 0.21706 for t = -1.3. df is a double because Welch's formula gives fractional
// degrees.
struct t_case {
    double t, df, cdf, two_sided;
};
TEST(StudentT, AgainstReferenceFigures) {
    const t_case cases[] = {
        {2.0, 5, 0.9490302605850709, 0.10193947882985828},
        {-1.3, 12.5, 0.10853100531714448, 0.21706201063428895},
        {4.5, 30, 0.99995240320303946, 9.5193593921124569e-05},
        {-0.7, 3, 0.2671634991523818, 0.5343269983047636},
        // A Welch test between two lots of a million modules (mpmath agrees).
        {2.5, 1e6, 0.9937902552489184, 0.012419489502163246},
    };
    for (const t_case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_TRUE(within(student_t_cdf(c.t, c.df), c.cdf, 1e-12));
        // The continued fraction works from x = df / (df + t²), whose rounding
        // costs about df · 1e-16 / t² of the result's digits for large df.
        EXPECT_TRUE(within(student_t_two_sided(c.t, c.df), c.two_sided, c.df > 1e5 ? 1e-10 : 1e-12));
    }
    EXPECT_EQ(student_t_two_sided(INFINITY, 4), 0.0);
    EXPECT_TRUE(std::isnan(student_t_cdf(1, 0)));
}

TEST(StudentT, TwoSidedQuantile) {
    EXPECT_TRUE(within(student_t_two_sided_quantile(1e-3, 10), 4.58689385870306, 1e-11));
    // The per-point probability 0.005 / 260 with 117 degrees of freedom; the result is the widened
    // mean limit t* = 4.456 that the lot verdict tests rely on.
    EXPECT_TRUE(within(student_t_two_sided_quantile(1.9230769230769231e-05, 117), 4.456113562708411, 1e-11));
}

// d1 belongs to the numerator and d2 to the denominator; swapping them changes the distribution.
struct f_case {
    double f, d1, d2, cdf, upper;
};
TEST(FDistribution, AgainstReferenceFigures) {
    // The row 0.25 with 9 and 14 degrees is the variance ratio test's example, whose two-sided p
    // is 2 · 0.02117 = 0.04235.
    const f_case cases[] = {
        {3.2, 4, 20, 0.96516837627121743, 0.034831623728782637},
        {0.25, 9, 14, 0.021172532940015441, 0.97882746705998458},
        {20.0, 3, 7, 0.99917742075339244, 0.0008225792466075144},
        // Two lots of 100,000 modules, sds 2.5 % apart; the tail by mpmath's quadrature.
        {1.05, 99999, 99999, 0.99999999999999390, 6.0985438531422142e-15},
    };
    for (const f_case& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_TRUE(within(f_cdf(c.f, c.d1, c.d2), c.cdf, 1e-12));
        EXPECT_TRUE(within(f_upper_tail(c.f, c.d1, c.d2), c.upper, 1e-9));
    }
    // F(2, 2): P(F <= f) = f / (1 + f).
    for (const double f : {0.0, 0.3, 1.0, 9.0}) EXPECT_TRUE(within(f_cdf(f, 2, 2), f / (1 + f), 1e-14)) << f;
    EXPECT_EQ(f_upper_tail(0, 3, 3), 1.0);
    EXPECT_TRUE(within(f_quantile(0.01, 4, 7), 0.06677458461437807, 1e-11));
    // With d2 = 2 the upper tail falls off as about 1 / f, so a probability of 1e-6 puts the
    // quantile near a million.
    EXPECT_TRUE(within(f_upper_quantile(1e-6, 3, 2), 999999.1666378648, 1e-9));
    // A ratio of variances cannot be negative, and such input gives NaN, not a probability of 0.
    EXPECT_TRUE(std::isnan(f_cdf(-1, 3, 3)));
}

struct chi_case {
    double q, k, cdf, upper;
};
TEST(ChiSquare, AgainstReferenceFigures) {
    // 43.56 is 9 · 2.2², the statistic for s = 2.2 in a subgroup of 10 with σ̂ = 1. Doubling its
    // upper tail gives the 3.40e-6 expected in the lot verdict tests.
    const chi_case cases[] = {
        {3.84, 1, 0.94995647875129485, 0.050043521248705189},
        {20.0, 9, 0.98208759547015667, 0.017912404529843298},
        {43.56, 9, 0.99999829913720706, 1.7008627929130702e-06},
        {100900.0, 1e5, 0.97767542605738289, 0.022324573942617124},
    };
    for (const chi_case& c : cases) {
        SCOPED_TRACE(c.q);
        EXPECT_TRUE(within(chi_square_cdf(c.q, c.k), c.cdf, 1e-12));
        EXPECT_TRUE(within(chi_square_upper_tail(c.q, c.k), c.upper, 1e-10));
    }
    // Two degrees: P(X > q) = exp(-q / 2).
    for (const double q : {0.1, 2.0, 50.0, 700.0}) EXPECT_TRUE(within(chi_square_upper_tail(q, 2), std::exp(-q / 2), 1e-13)) << q;
}

TEST(ChiSquare, Quantiles) {
    const double cases[][4] = {
        // p, k, lower quantile, upper quantile
        {0.05, 9, 3.3251128430668149, 16.918977604620451},
        {1e-6, 4, 0.0028297613229586872, 33.376841581719837},
        {0.5, 99, 98.334137334473922, 98.334137334473922},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        // The same p is measured from opposite ends, so the two results differ except at p = 0.5,
        // where both must be the median.
        EXPECT_TRUE(within(chi_square_quantile(c[0], c[1]), c[2], 1e-11));
        EXPECT_TRUE(within(chi_square_upper_quantile(c[0], c[1]), c[3], 1e-11));
    }
}

}  // namespace
}  // namespace tavik::otptool::statistics
