// SPDX-License-Identifier: Apache-2.0
#include "statistics/comparison_tests.h"

#include <algorithm>
#include <cmath>

#include <boost/math/distributions/binomial.hpp>

#include "boost_policy.h"
#include "statistics/distributions.h"

namespace tavik::otptool::statistics {

// Tests whether the first of two sets has the lower yield, and whether two summaries differ in
// mean or in spread. lower_yield_test chooses between Fisher's exact sum and the pooled z by the
// smallest expected count; both give a one-sided p, small when the first yield is the lower, while
// the Welch and variance-ratio tests are two-sided. Where values or spread are lacking for a test,
// the result is nullopt. Passed must not exceed total, as failures are unsigned differences.
std::optional<z_test> pooled_two_proportion_z(yield_count first, yield_count second) {
    if (first.total == 0 || second.total == 0) return std::nullopt;
    const double n1 = static_cast<double>(first.total), n2 = static_cast<double>(second.total);
    const double p1 = static_cast<double>(first.passed) / n1, p2 = static_cast<double>(second.passed) / n2;
    const double pooled = static_cast<double>(first.passed + second.passed) / (n1 + n2);
    const double variance = pooled * (1 - pooled) * (1 / n1 + 1 / n2);
    if (!(variance > 0)) return std::nullopt;
    const double z = (p1 - p2) / std::sqrt(variance);
    return z_test{z, normal_cdf(z)};
}

namespace {

// P(X = x) for X hypergeometric, N modules of which K failed, n drawn. X is
// distributed as the first of two independent binomial counts X ~ B(K, q),
// Y ~ B(N - K, q) given X + Y = n, for any q (Johnson, Kemp and Kotz,
// Univariate Discrete Distributions, 3rd ed., ch. 6): the powers of q cancel.
// At q = n / N the condition P(X + Y = n) lies at its mode and cannot
// underflow; Boost.Math's binomial terms keep their digits for any count,
// where its hypergeometric one takes milliseconds beyond a thousand modules.
double hypergeometric_term(double N, double K, double n, double x) {
    using binomial = boost::math::binomial_distribution<double, math_policy>;
    const double q = n / N;
    return pdf(binomial(K, q), x) * pdf(binomial(N - K, q), n - x) / pdf(binomial(N, q), n);
}

}  // namespace

std::optional<double> fisher_exact_lower_yield(yield_count first, yield_count second) {
    if (first.total == 0 || second.total == 0) return std::nullopt;
    // Failures of the first set, X, are hypergeometric: N modules of which K
    // failed, n of them in the first set. p = P(X >= observed).
    const double n = static_cast<double>(first.total);
    const double N = n + static_cast<double>(second.total);
    const std::size_t observed = first.total - first.passed;
    const std::size_t failed = observed + (second.total - second.passed);
    const double K = static_cast<double>(failed);
    const std::size_t top = std::min(failed, first.total);
    double k = static_cast<double>(observed);
    double term = hypergeometric_term(N, K, n, k);
    double p = 0;
    for (std::size_t x = observed; x <= top; ++x) {
        p += term;
        // P(X = k + 1) / P(X = k) = (K - k)(n - k) / ((k + 1)(N - K - n + k + 1)).
        term *= (K - k) * (n - k) / ((k + 1) * (N - K - n + k + 1));
        k += 1;
    }
    return std::min(1.0, p);
}

double smallest_expected_count(yield_count first, yield_count second) {
    const double n1 = static_cast<double>(first.total), n2 = static_cast<double>(second.total);
    const double passed = static_cast<double>(first.passed + second.passed);
    const double failed = n1 + n2 - passed;
    if (n1 + n2 == 0) return 0;
    return std::min(n1, n2) * std::min(passed, failed) / (n1 + n2);
}

std::optional<yield_test> lower_yield_test(yield_count first, yield_count second) {
    if (first.total == 0 || second.total == 0) return std::nullopt;
    // 45 of 50 against 48 of 50 gives 50 * 7 / 100 = 3.5 and the exact test; 40 of 50 against 45
    // of 50 gives 7.5 and the normal approximation. All passed or all failed gives 0, so the z
    // test's zero variance does not arise from here.
    if (smallest_expected_count(first, second) < 5) {
        const std::optional<double> p = fisher_exact_lower_yield(first, second);
        if (!p) return std::nullopt;
        return yield_test{yield_method::fisher_exact, *p, std::nullopt};
    }
    const std::optional<z_test> z = pooled_two_proportion_z(first, second);
    if (!z) return std::nullopt;
    return yield_test{yield_method::pooled_z, z->p, z->z};
}

std::optional<t_test> welch_t_test(const summary& first, const summary& second) {
    if (first.n < 2 || second.n < 2 || !first.sd || !second.sd) return std::nullopt;
    const double v1 = *first.sd * *first.sd / static_cast<double>(first.n);
    const double v2 = *second.sd * *second.sd / static_cast<double>(second.n);
    const double v = v1 + v2;
    if (!(v > 0)) return std::nullopt;
    const double t = (first.mean - second.mean) / std::sqrt(v);
    const double df = v * v / (v1 * v1 / static_cast<double>(first.n - 1) + v2 * v2 / static_cast<double>(second.n - 1));
    const double p = student_t_two_sided(t, df);
    if (!std::isfinite(t) || !std::isfinite(df) || !std::isfinite(p)) return std::nullopt;
    return t_test{t, df, p};
}

std::optional<f_test> variance_ratio_test(const summary& first, const summary& second) {
    if (first.n < 2 || second.n < 2 || !first.sd || !second.sd) return std::nullopt;
    if (!(*first.sd > 0) || !(*second.sd > 0)) return std::nullopt;
    const double ratio = *first.sd / *second.sd;
    const double f = ratio * ratio;
    const double d1 = static_cast<double>(first.n - 1), d2 = static_cast<double>(second.n - 1);
    if (!std::isfinite(f) || !(f > 0)) return std::nullopt;
    const double p = std::min(1.0, 2 * std::min(f_cdf(f, d1, d2), f_upper_tail(f, d1, d2)));
    if (!std::isfinite(p)) return std::nullopt;
    return f_test{ratio, f, d1, d2, p};
}

}  // namespace tavik::otptool::statistics
