// SPDX-License-Identifier: Apache-2.0
// Tests that compare two sets of modules: a group against the rest of the
// lot, or this lot against an earlier one. Each gives its statistic and
// p-value, or nothing when the data cannot carry the test.
#pragma once

#include <cstddef>
#include <optional>

#include "statistics/descriptive.h"

namespace tavik::otptool::statistics {

// Passed and tested modules of one set.
struct yield_count {
    std::size_t passed;
    std::size_t total;
};

// The pooled two-proportion z test of "the first set's yield is lower":
// z = (p₁ - p₂) / sqrt(p̂(1 - p̂)(1/n₁ + 1/n₂)), p̂ the pooled yield, and the
// one-sided p = P(Z <= z). Absent when a set is empty or p̂ is 0 or 1.
struct z_test {
    double z;
    double p;
};
std::optional<z_test> pooled_two_proportion_z(yield_count first, yield_count second);

// Fisher's exact test of the same question: with the failures of both sets
// fixed, the hypergeometric probability that the first set has at least as
// many failures as it has. Absent when a set is empty.
std::optional<double> fisher_exact_lower_yield(yield_count first, yield_count second);

// The smallest expected count of the 2 × 2 table passed/failed × first/second.
double smallest_expected_count(yield_count first, yield_count second);

// The yield test as a lot uses it: Fisher's exact test when an expected count
// is below 5, the z test otherwise.
enum class yield_method { pooled_z, fisher_exact };
struct yield_test {
    yield_method method;
    double p;
    std::optional<double> z;  // for the z test
};
std::optional<yield_test> lower_yield_test(yield_count first, yield_count second);

// Welch's t test of equal means from two summaries, each of two values or
// more: t = (x̄₁ - x̄₂) / sqrt(s₁²/n₁ + s₂²/n₂), the Welch–Satterthwaite
// degrees of freedom, two-sided p. Absent when both standard deviations are 0
// or a figure overflows a double.
struct t_test {
    double t;
    double df;
    double p;
};
std::optional<t_test> welch_t_test(const summary& first, const summary& second);

// The F test of equal variances: F = s₁² / s₂² with n₁ - 1 and n₂ - 1
// degrees of freedom, two-sided p = 2 min(P(F' <= F), P(F' >= F)), at most 1.
// Absent when a set has fewer than two values or a standard deviation of 0,
// or when the ratio overflows or underflows a double.
struct f_test {
    double ratio_of_sds;  // s₁ / s₂
    double f;
    double df1, df2;
    double p;
};
std::optional<f_test> variance_ratio_test(const summary& first, const summary& second);

}  // namespace tavik::otptool::statistics
