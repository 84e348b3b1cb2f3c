// SPDX-License-Identifier: Apache-2.0
// Normal, Student's t, F and chi-square against closed forms worked out by
// hand and figures from SciPy and mpmath (reference_values.py), out to tails
// of 1e-300 for one, two and three degrees of freedom.
#include "statistics/distributions.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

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
    EXPECT_TRUE(std::isnan(normal_upper_quantile(0)));
    EXPECT_TRUE(std::isnan(normal_upper_quantile(1)));
    EXPECT_TRUE(within(normal_upper_quantile(1e-100), 21.273453560965326, 1e-13));
    EXPECT_TRUE(within(normal_upper_quantile(1e-300), 37.047096299361201, 1e-13));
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

struct quantile_case {
    double p, df, t;
};
// The t >= 0 with P(|T| >= t) = p. One degree: cot(πp / 2). Two:
// sqrt(2 (1 - p)² / (p (2 - p))). Three by mpmath, solving its incomplete beta.
TEST(StudentT, TwoSidedQuantileFarOutForFewDegrees) {
    const quantile_case cases[] = {
        {1e-3, 1, 636.61924876871956},   {1e-8, 1, 63661977.236758128},     {1e-9, 1, 636619772.36758125},
        {1e-100, 1, 6.3661977236758128e+99}, {1e-300, 1, 6.3661977236758133e+299},
        {1e-3, 2, 31.59905457644362},    {1e-8, 2, 9999.999925},            {1e-9, 2, 31622.77657796671},
        {1e-100, 2, 1e+50},              {1e-300, 2, 1e+150},
        {1e-3, 3, 12.923978636687483},   {1e-8, 3, 604.16489581861049},     {1e-9, 3, 1301.6371672916928},
        {1e-100, 3, 2.8042942532546978e+33}, {1e-300, 3, 1.3016380892071492e+100},
    };
    for (const quantile_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p " << c.p << " df " << c.df);
        EXPECT_TRUE(within(student_t_two_sided_quantile(c.p, c.df), c.t, 1e-12));
    }
}

struct tail_case {
    double x, df, tail;
};
TEST(StudentT, TwoSidedTailFarOutForFewDegrees) {
    const tail_case cases[] = {
        {1e12, 1, 6.3661977236758135e-13},  {1e299, 1, 6.3661977236758128e-300}, {1e150, 2, 1e-300},
        {1e100, 3, 2.2053155816871682e-300}, {1e6, 3, 2.2053155816792292e-18},
    };
    for (const tail_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "t " << c.x << " df " << c.df);
        EXPECT_TRUE(within(student_t_two_sided(c.x, c.df), c.tail, 1e-12));
        EXPECT_TRUE(within(student_t_cdf(-c.x, c.df), c.tail / 2, 1e-12));
    }
}

// P(|T| >= t) = 1e-320 at one degree needs t = 6.4e319: no double holds it.
TEST(StudentT, QuantileBeyondTheLargestDoubleThrows) {
    EXPECT_THROW(student_t_two_sided_quantile(1e-320, 1), std::overflow_error);
    EXPECT_TRUE(std::isnan(student_t_two_sided_quantile(0, 1)));
    EXPECT_TRUE(std::isnan(student_t_two_sided_quantile(1e-3, 0)));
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

struct f_quantile_case {
    double p, d1, d2, f;
};
// By mpmath, solving its incomplete beta; (1, 2) and (2, 3) in closed form:
// P(F > f) = (1 + f / 2)^-½ and (1 + 2f / 3)^-3/2.
TEST(FDistribution, QuantilesFarOutForFewDegrees) {
    const f_quantile_case upper[] = {
        {1e-8, 3, 1, 5403796460924680},  {1e-100, 1, 2, 1e+100}, {1e-300, 2, 3, 1.5e+200},
        {1e-100, 3, 2, 1e+100},          {1e-150, 1, 1, 4.0528473456935107e+299},
    };
    for (const f_quantile_case& c : upper) {
        SCOPED_TRACE(::testing::Message() << "p " << c.p << " d " << c.d1 << ", " << c.d2);
        EXPECT_TRUE(within(f_upper_quantile(c.p, c.d1, c.d2), c.f, 1e-12));
        EXPECT_TRUE(within(f_upper_tail(c.f, c.d1, c.d2), c.p, 1e-12));
    }
    const f_quantile_case lower[] = {
        {1e-100, 1, 3, 1.8505508252042547e-200}, {1e-300, 2, 2, 1e-300}, {1e-10, 3, 1, 1.2716071714959832e-07},
    };
    for (const f_quantile_case& c : lower) {
        SCOPED_TRACE(::testing::Message() << "p " << c.p << " d " << c.d1 << ", " << c.d2);
        EXPECT_TRUE(within(f_quantile(c.p, c.d1, c.d2), c.f, 1e-12));
    }
    EXPECT_TRUE(within(f_upper_tail(1e200, 3, 1), 7.351051938957228e-101, 1e-12));
    EXPECT_TRUE(within(f_upper_tail(1e100, 2, 3), 1.8371173070873834e-150, 1e-12));
}

// With d2 = 1 the upper tail falls as f^-½: P(F > f) = 1e-300 lies near
// f = 1e600.
TEST(FDistribution, QuantileBeyondTheLargestDoubleThrows) {
    EXPECT_THROW(f_upper_quantile(1e-300, 1, 1), std::overflow_error);
    EXPECT_THROW(f_upper_quantile(1e-300, 3, 1), std::overflow_error);
    EXPECT_EQ(f_upper_tail(INFINITY, 3, 1), 0.0);
    EXPECT_EQ(f_cdf(INFINITY, 3, 1), 1.0);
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

// By mpmath, solving its incomplete gamma; two degrees in closed form:
// the lower quantile -2 ln(1 - p), the upper -2 ln p.
TEST(ChiSquare, QuantilesAndTailsFarOutForFewDegrees) {
    const double cases[][4] = {
        // p, k, lower quantile, upper quantile
        {1e-8, 1, 1.5707963267948967e-16, 32.841253361236788},
        {1e-100, 1, 1.5707963267948966e-200, 453.94308223879898},
        {1e-8, 2, 2.0000000100000002e-08, 36.841361487904734},
        {1e-100, 2, 2e-100, 460.51701859880916},
        {1e-300, 2, 2.0000000000000001e-300, 1381.5510557964274},
        {1e-8, 3, 1.1223330973050008e-05, 40.12999901768822},
        {1e-100, 3, 5.2093970786780448e-67, 466.21435757129137},
        {1e-300, 3, 2.4179879310247046e-200, 1388.3367738546858},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p " << c[0] << " k " << c[1]);
        EXPECT_TRUE(within(chi_square_quantile(c[0], c[1]), c[2], 1e-12));
        EXPECT_TRUE(within(chi_square_upper_quantile(c[0], c[1]), c[3], 1e-12));
    }
    EXPECT_TRUE(within(chi_square_upper_quantile(1e-300, 1), 1373.8726312223941, 1e-12));
    const tail_case tails[] = {
        {1300, 1, 1.1303728441492743e-284}, {1360, 2, 4.7835718970305349e-296}, {1380, 3, 6.4417142547846237e-299},
    };
    for (const tail_case& c : tails) {
        SCOPED_TRACE(::testing::Message() << "q " << c.x << " k " << c.df);
        EXPECT_TRUE(within(chi_square_upper_tail(c.x, c.df), c.tail, 1e-12));
    }
    EXPECT_EQ(chi_square_upper_tail(INFINITY, 3), 0.0);
}

}  // namespace
}  // namespace tavik::otptool::statistics
