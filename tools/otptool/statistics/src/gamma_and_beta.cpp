// SPDX-License-Identifier: Apache-2.0
// The continued fractions and series follow Numerical Recipes (Press et al.,
// 3rd ed., 6.2 and 6.4), with the modified Lentz evaluation; the log-beta
// for large arguments follows the Stirling-remainder form of R's lbeta.
#include "gamma_and_beta.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavik::otptool::statistics::special {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kTiny = std::numeric_limits<double>::min() / kEpsilon;  // keeps Lentz's terms off 0
constexpr double kLnSqrt2Pi = 0.918938533204672741780329736406;      // ½ ln 2π
// Both expansions need about sqrt(max(a, b)) steps; a million covers any
// count of modules the tool meets.
constexpr int kMaxSteps = 1'000'000;

constexpr double nan() { return std::numeric_limits<double>::quiet_NaN(); }

// The continued fraction of I_x(a, b) / (x^a (1 - x)^b / (a B(a, b))),
// converging fast for x < (a + 1) / (a + b + 2).
double beta_fraction(double a, double b, double x) {
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1;
    double d = 1 - qab * x / qap;
    if (std::fabs(d) < kTiny) d = kTiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= kMaxSteps; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = 1 + aa / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = 1 + aa / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1) <= kEpsilon) return h;
    }
    return nan();
}

// ln(x^a e^-x / Γ(a)), with the large-a form free of the cancellation
// between a ln x, x and ln Γ(a).
double log_gamma_front(double a, double x) {
    if (a < 10) return a * std::log(x) - x - std::lgamma(a);
    const double t = (x - a) / a;
    return a * (std::log1p(t) - t) + 0.5 * std::log(a) - kLnSqrt2Pi - stirling_remainder(a);
}

}  // namespace

double stirling_remainder(double x) {
    if (x < 10) return std::lgamma(x) - ((x - 0.5) * std::log(x) - x + kLnSqrt2Pi);
    const double x2 = 1 / (x * x);
    return (1.0 / 12 - x2 * (1.0 / 360 - x2 * (1.0 / 1260 - x2 * (1.0 / 1680 -
            x2 * (1.0 / 1188 - x2 * (691.0 / 360360 - x2 / 156)))))) / x;
}

double log_beta(double a, double b) {
    if (!(a > 0) || !(b > 0)) return nan();
    const double p = std::min(a, b), q = std::max(a, b);
    if (p >= 10) {
        const double correction = stirling_remainder(p) + stirling_remainder(q) - stirling_remainder(p + q);
        return -0.5 * std::log(q) + kLnSqrt2Pi + correction + (p - 0.5) * std::log(p / (p + q)) +
               q * std::log1p(-p / (p + q));
    }
    if (q >= 10) {
        const double correction = stirling_remainder(q) - stirling_remainder(p + q);
        return std::lgamma(p) + correction + p - p * std::log(p + q) + (q - 0.5) * std::log1p(-p / (p + q));
    }
    return std::lgamma(p) + std::lgamma(q) - std::lgamma(p + q);
}

double log_choose(double n, double k) {
    if (k < 0 || k > n) return -std::numeric_limits<double>::infinity();
    if (k == 0 || k == n) return 0;
    return -std::log(n + 1) - log_beta(n - k + 1, k + 1);
}

tails incomplete_beta(double a, double b, double x, double y) {
    if (!(a > 0) || !(b > 0) || std::isnan(x) || std::isnan(y)) return {nan(), nan()};
    if (x <= 0) return {0, 1};
    if (y <= 0) return {1, 0};
    // ln x from whichever of x and y = 1 - x is the more exact near its end.
    const double log_x = x <= 0.5 ? std::log(x) : std::log1p(-y);
    const double log_y = y <= 0.5 ? std::log(y) : std::log1p(-x);
    const double front = std::exp(a * log_x + b * log_y - log_beta(a, b));
    if (x < (a + 1) / (a + b + 2)) {
        const double lower = front * beta_fraction(a, b, x) / a;
        return {lower, 1 - lower};
    }
    const double upper = front * beta_fraction(b, a, y) / b;
    return {1 - upper, upper};
}

tails incomplete_gamma(double a, double x) {
    if (!(a > 0) || std::isnan(x)) return {nan(), nan()};
    if (x <= 0) return {0, 1};
    if (std::isinf(x)) return {1, 0};
    const double front = std::exp(log_gamma_front(a, x));
    if (x < a + 1) {
        // P(a, x) = front · Σ x^k / (a (a + 1) ... (a + k)).
        double term = 1 / a, sum = term, ap = a;
        for (int k = 1; k <= kMaxSteps; ++k) {
            ap += 1;
            term *= x / ap;
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * kEpsilon) {
                const double lower = sum * front;
                return {lower, 1 - lower};
            }
        }
        return {nan(), nan()};
    }
    // Q(a, x) = front · the continued fraction 1/(x + 1 - a - 1(1 - a)/(x + 3 - a - ...)).
    double b = x + 1 - a, c = 1 / kTiny, d = 1 / b, h = d;
    for (int i = 1; i <= kMaxSteps; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = b + an / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1) <= kEpsilon) {
            const double upper = front * h;
            return {1 - upper, upper};
        }
    }
    return {nan(), nan()};
}

}  // namespace tavik::otptool::statistics::special
