// SPDX-License-Identifier: Apache-2.0
#include "statistics/distributions.h"

#include <cmath>
#include <limits>

#include <boost/math/distributions/cauchy.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/policies/error_handling.hpp>
#include <boost/math/special_functions/beta.hpp>

#include "boost_policy.h"

namespace tavik::otptool::statistics {

namespace {

using boost::math::complement;
using normal = boost::math::normal_distribution<double, math_policy>;
using students_t = boost::math::students_t_distribution<double, math_policy>;
using fisher_f = boost::math::fisher_f_distribution<double, math_policy>;
using chi_squared = boost::math::chi_squared_distribution<double, math_policy>;
using cauchy = boost::math::cauchy_distribution<double, math_policy>;

constexpr double nan() { return std::numeric_limits<double>::quiet_NaN(); }

bool is_probability(double p) { return p > 0 && p < 1; }

// A quantile too far out for a double is an error, never a silent inf.
double finite_quantile(double q, const char* function) {
    if (std::isinf(q)) return boost::math::policies::raise_overflow_error<double>(function, nullptr, math_policy());
    return q;
}

}  // namespace

double normal_cdf(double z) { return cdf(normal(), z); }

double normal_upper_tail(double z) { return cdf(complement(normal(), z)); }

double normal_upper_quantile(double p) {
    if (!is_probability(p)) return nan();
    return quantile(complement(normal(), p));
}

namespace {

// One degree of freedom is the Cauchy distribution, which Boost gives in
// closed form to the end of the doubles; its t distribution squares t and
// would lose the tail past |t| = 1e154.
double t_upper_tail(double t, double df) {
    return df == 1 ? cdf(complement(cauchy(), t)) : cdf(complement(students_t(df), t));
}

}  // namespace

double student_t_two_sided(double t, double df) {
    if (!(df > 0) || std::isnan(t)) return nan();
    if (std::isinf(t)) return 0;
    return 2 * t_upper_tail(std::fabs(t), df);
}

// Boost's t quantile overflows inside for three degrees and p = 1e-300,
// whose t is 1.3e100; so t comes from the inverse incomplete beta,
// x = df / (df + t²) with I_x(df / 2, ½) = p, as t = sqrt(df (1 - x) / x),
// 1 - x given by the inverse unrounded. One degree stays Cauchy.
double student_t_two_sided_quantile(double p, double df) {
    if (!is_probability(p) || !(df > 0)) return nan();
    constexpr const char* kFunction = "student_t_two_sided_quantile(%1%)";
    if (df == 1) return finite_quantile(quantile(complement(cauchy(), p / 2)), kFunction);
    double y = 0;
    const double x = boost::math::ibeta_inv(df / 2, 0.5, p, &y, math_policy());
    return finite_quantile(std::sqrt(df) * std::sqrt(y) / std::sqrt(x), kFunction);
}

double student_t_cdf(double t, double df) {
    if (!(df > 0) || std::isnan(t)) return nan();
    if (std::isinf(t)) return t < 0 ? 0 : 1;
    return t < 0 ? t_upper_tail(-t, df) : 1 - t_upper_tail(t, df);
}

namespace {

// F and chi-square take f, q >= 0; +inf lies beyond all of the distribution.
bool valid_f(double f, double d1, double d2) { return d1 > 0 && d2 > 0 && f >= 0; }
bool valid_chi_square(double q, double k) { return k > 0 && q >= 0; }

}  // namespace

double f_cdf(double f, double d1, double d2) {
    if (!valid_f(f, d1, d2)) return nan();
    return std::isinf(f) ? 1 : cdf(fisher_f(d1, d2), f);
}

double f_upper_tail(double f, double d1, double d2) {
    if (!valid_f(f, d1, d2)) return nan();
    return std::isinf(f) ? 0 : cdf(complement(fisher_f(d1, d2), f));
}

// GCC 12 takes the beta complement that Boost's F quantile fills in for
// uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

double f_quantile(double p, double d1, double d2) {
    if (!is_probability(p) || !(d1 > 0) || !(d2 > 0)) return nan();
    return finite_quantile(quantile(fisher_f(d1, d2), p), "f_quantile(%1%)");
}

double f_upper_quantile(double p, double d1, double d2) {
    if (!is_probability(p) || !(d1 > 0) || !(d2 > 0)) return nan();
    return finite_quantile(quantile(complement(fisher_f(d1, d2), p)), "f_upper_quantile(%1%)");
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

double chi_square_cdf(double q, double k) {
    if (!valid_chi_square(q, k)) return nan();
    return std::isinf(q) ? 1 : cdf(chi_squared(k), q);
}

double chi_square_upper_tail(double q, double k) {
    if (!valid_chi_square(q, k)) return nan();
    return std::isinf(q) ? 0 : cdf(complement(chi_squared(k), q));
}

double chi_square_quantile(double p, double k) {
    if (!is_probability(p) || !(k > 0)) return nan();
    return quantile(chi_squared(k), p);
}

double chi_square_upper_quantile(double p, double k) {
    if (!is_probability(p) || !(k > 0)) return nan();
    return quantile(complement(chi_squared(k), p));
}

}  // namespace tavik::otptool::statistics
