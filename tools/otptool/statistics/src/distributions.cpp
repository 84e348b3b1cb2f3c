// SPDX-License-Identifier: Apache-2.0
#include "statistics/distributions.h"

#include <cmath>
#include <limits>

#include "gamma_and_beta.h"

namespace tavik::otptool::statistics {

namespace {

constexpr double kSqrtHalf = 0.707106781186547524400844362105;
constexpr double nan() { return std::numeric_limits<double>::quiet_NaN(); }

// The x with f(x) = p for a rising f on [low, high], by halving the interval
// until it closes to neighbouring doubles: slow beside Newton's method but
// sure, and a lot asks for a handful of quantiles.
template <class F>
double solve_rising(F f, double p, double low, double high) {
    for (int i = 0; i < 2000; ++i) {
        const double mid = low + (high - low) / 2;
        if (mid <= low || mid >= high) break;
        (f(mid) < p ? low : high) = mid;
    }
    return low + (high - low) / 2;
}

}  // namespace

double normal_cdf(double z) { return 0.5 * std::erfc(-z * kSqrtHalf); }

double normal_upper_tail(double z) { return 0.5 * std::erfc(z * kSqrtHalf); }

double normal_upper_quantile(double p) {
    if (!(p > 0) || !(p < 1)) return nan();
    if (p > 0.5) return -normal_upper_quantile(1 - p);
    // P(Z > 40) is below the smallest double; the tail falls as z rises.
    return solve_rising([](double z) { return -normal_upper_tail(z); }, -p, 0.0, 40.0);
}

double student_t_two_sided(double t, double df) {
    if (!(df > 0) || std::isnan(t)) return nan();
    if (std::isinf(t)) return 0;
    // P(|T| >= |t|) = I_x(df / 2, ½) with x = df / (df + t²); y = 1 - x = t² / (df + t²).
    const double t2 = t * t;
    if (std::isinf(t2)) return 0;
    return special::incomplete_beta(df / 2, 0.5, df / (df + t2), t2 / (df + t2)).lower;
}

double student_t_two_sided_quantile(double p, double df) {
    if (!(p > 0) || !(p < 1) || !(df > 0)) return nan();
    // Solved for u = t² / (df + t²) in [0, 1], on which P(|T| >= t) = I_{1-u}(df / 2, ½) falls.
    const double u = solve_rising(
        [df](double v) { return -special::incomplete_beta(df / 2, 0.5, 1 - v, v).lower; }, -p, 0.0, 1.0);
    return std::sqrt(df * u / (1 - u));
}

double student_t_cdf(double t, double df) {
    const double both = student_t_two_sided(t, df);
    if (std::isnan(both)) return nan();
    return t < 0 ? both / 2 : 1 - both / 2;
}

namespace {

special::tails f_tails(double f, double d1, double d2) {
    if (!(d1 > 0) || !(d2 > 0) || std::isnan(f) || f < 0) return {nan(), nan()};
    if (std::isinf(f)) return {1, 0};
    // P(F <= f) = I_x(d1 / 2, d2 / 2) with x = d1 f / (d1 f + d2).
    const double scaled = d1 * f;
    return special::incomplete_beta(d1 / 2, d2 / 2, scaled / (scaled + d2), d2 / (scaled + d2));
}

special::tails chi_square_tails(double q, double k) {
    if (!(k > 0) || std::isnan(q) || q < 0) return {nan(), nan()};
    return special::incomplete_gamma(k / 2, q / 2);
}

}  // namespace

double f_cdf(double f, double d1, double d2) { return f_tails(f, d1, d2).lower; }
double f_upper_tail(double f, double d1, double d2) { return f_tails(f, d1, d2).upper; }

// Solved for u = d1 f / (d1 f + d2) in [0, 1], the beta variable, which
// bounds the search however heavy the F tail.
double f_quantile(double p, double d1, double d2) {
    if (!(p > 0) || !(p < 1) || !(d1 > 0) || !(d2 > 0)) return nan();
    const double u = solve_rising(
        [d1, d2](double v) { return special::incomplete_beta(d1 / 2, d2 / 2, v, 1 - v).lower; }, p, 0.0, 1.0);
    return d2 * u / (d1 * (1 - u));
}

double f_upper_quantile(double p, double d1, double d2) {
    if (!(p > 0) || !(p < 1) || !(d1 > 0) || !(d2 > 0)) return nan();
    const double u = solve_rising(
        [d1, d2](double v) { return -special::incomplete_beta(d1 / 2, d2 / 2, v, 1 - v).upper; }, -p, 0.0, 1.0);
    return d2 * u / (d1 * (1 - u));
}

double chi_square_cdf(double q, double k) { return chi_square_tails(q, k).lower; }
double chi_square_upper_tail(double q, double k) { return chi_square_tails(q, k).upper; }

namespace {

// Far enough out for any probability a double holds: the mean k plus many
// standard deviations sqrt(2k), and more for few degrees of freedom.
double chi_square_far_end(double k) { return k + 60 * std::sqrt(2 * k) + 1500; }

}  // namespace

double chi_square_quantile(double p, double k) {
    if (!(p > 0) || !(p < 1) || !(k > 0)) return nan();
    return solve_rising([k](double q) { return chi_square_cdf(q, k); }, p, 0.0, chi_square_far_end(k));
}

double chi_square_upper_quantile(double p, double k) {
    if (!(p > 0) || !(p < 1) || !(k > 0)) return nan();
    return solve_rising([k](double q) { return -chi_square_upper_tail(q, k); }, -p, 0.0, chi_square_far_end(k));
}

}  // namespace tavik::otptool::statistics
