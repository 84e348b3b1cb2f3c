// SPDX-License-Identifier: Apache-2.0
// The distribution functions the capability figures, the chart verdict and
// the comparison tests need: normal, Student's t, F and chi-square, from
// Boost.Math, with each tail computed on its own so that a small tail keeps
// its digits (1 - cdf would lose them). Arguments outside a function's domain
// give NaN; a quantile beyond the largest double throws std::overflow_error.
#pragma once

namespace tavik::otptool::statistics {

// Standard normal: P(Z <= z) and P(Z > z).
double normal_cdf(double z);
double normal_upper_tail(double z);
// The z with P(Z > z) = p, for 0 < p < 1.
double normal_upper_quantile(double p);

// Student's t with df > 0 degrees of freedom: P(T <= t), and P(|T| >= |t|).
double student_t_cdf(double t, double df);
double student_t_two_sided(double t, double df);
// The t >= 0 with P(|T| >= t) = p, for 0 < p < 1.
double student_t_two_sided_quantile(double p, double df);

// F with d1, d2 > 0 degrees of freedom: P(F <= f) and P(F > f), f >= 0.
double f_cdf(double f, double d1, double d2);
double f_upper_tail(double f, double d1, double d2);
// The f with P(F <= f) = p, and the f with P(F > f) = p, for 0 < p < 1.
double f_quantile(double p, double d1, double d2);
double f_upper_quantile(double p, double d1, double d2);

// Chi-square with k > 0 degrees of freedom: P(X <= q) and P(X > q), q >= 0.
double chi_square_cdf(double q, double k);
double chi_square_upper_tail(double q, double k);
// The q with P(X <= q) = p, and the q with P(X > q) = p, for 0 < p < 1.
double chi_square_quantile(double p, double k);
double chi_square_upper_quantile(double p, double k);

}  // namespace tavik::otptool::statistics
