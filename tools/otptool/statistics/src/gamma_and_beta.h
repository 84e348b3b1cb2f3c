// SPDX-License-Identifier: Apache-2.0
// The special functions under the distributions: log-gamma differences that
// keep their digits for large arguments, and the regularised incomplete beta
// and gamma functions with both tails.
#pragma once

namespace tavik::otptool::statistics::special {

// ln Γ(x) - the Stirling approximation (x - ½) ln x - x + ½ ln 2π, for x >= 10.
double stirling_remainder(double x);

// ln B(a, b) = ln Γ(a) + ln Γ(b) - ln Γ(a + b), a, b > 0, without the
// cancellation of three large log-gammas.
double log_beta(double a, double b);

// ln of the binomial coefficient (n choose k), 0 <= k <= n.
double log_choose(double n, double k);

// A distribution's two tails at one point: lower = P(X <= x), upper = P(X > x).
// The tail on the side of x (the one in which x lies) is computed directly,
// the other as 1 minus it.
struct tails {
    double lower;
    double upper;
};

// I_x(a, b) and 1 - I_x(a, b), with x and y = 1 - x both given so that a
// caller that knows y without rounding (t²/(ν + t²)) keeps its digits.
tails incomplete_beta(double a, double b, double x, double y);

// P(a, x) and Q(a, x) = 1 - P(a, x), the regularised incomplete gamma.
tails incomplete_gamma(double a, double x);

}  // namespace tavik::otptool::statistics::special
