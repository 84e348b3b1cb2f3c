// SPDX-License-Identifier: Apache-2.0
// The Anderson–Darling test of normality with estimated mean and variance:
// T. W. Anderson and D. A. Darling, "A test of goodness of fit", Journal of
// the American Statistical Association 49 (1954); M. A. Stephens, "EDF
// statistics for goodness of fit and some comparisons", JASA 69 (1974), for
// the modified statistic; R. B. D'Agostino and M. A. Stephens,
// Goodness-of-Fit Techniques (1986), Table 4.9, for its p.
#include "statistics/normality.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "statistics/descriptive.h"
#include "statistics/distributions.h"
#include "in_blocks.h"

namespace tavik::otptool::statistics {

namespace {

// Table 4.9's four pieces, each over its range of A*². The last is meant
// for the range the table covers; beyond its minimum near A*² = 153.5 it
// would rise again, so it is held there (p about 1e-190, far below any
// significance the test is compared with).
double p_of(double a) {
    if (a < 0.2) return 1 - std::exp(-13.436 + 101.14 * a - 223.73 * a * a);
    if (a < 0.34) return 1 - std::exp(-8.318 + 42.796 * a - 59.938 * a * a);
    if (a < 0.6) return std::exp(0.9177 - 4.279 * a - 1.38 * a * a);
    const double held = std::min(a, 5.709 / (2 * 0.0186));
    return std::exp(1.2937 - 5.709 * held + 0.0186 * held * held);
}

// ln of a tail probability, kept finite for a value so far out that the
// tail underflows: A² is then very large, and p tiny, rather than infinite.
double log_tail(double probability) { return std::log(std::max(probability, std::numeric_limits<double>::min())); }

}  // namespace

std::optional<normality_test> anderson_darling_normal(std::span<const double> values) {
    const std::size_t n = values.size();
    if (n < kMinNormalityValues) return std::nullopt;
    if (std::any_of(values.begin(), values.end(), [](double v) { return !std::isfinite(v); })) return std::nullopt;
    const summary s = summarise(values);
    if (!s.sd || !(*s.sd > 0)) return std::nullopt;
    std::vector<double> sorted;
    std::span<const double> x = values;
    if (!std::is_sorted(values.begin(), values.end())) {  // spread_over_resolution's are
        sorted.assign(values.begin(), values.end());
        sort_in_blocks(sorted);
        x = sorted;
    }
    const double mean = s.mean, sd = *s.sd;
    const auto w = [&](std::size_t i) { return (x[i] - mean) / sd; };
    // A² = −n − (1/n) Σ (2i − 1) [ln Φ(w₍ᵢ₎) + ln(1 − Φ(w₍ₙ₊₁₋ᵢ₎))], i = 1 … n,
    // the upper tail taken as its own so that it keeps its digits. The terms
    // are worked out in blocks side by side and summed in order.
    std::vector<double> terms(n);
    for_each_block(n, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            terms[i] = static_cast<double>(2 * i + 1) * (log_tail(normal_cdf(w(i))) + log_tail(normal_upper_tail(w(n - 1 - i))));
    });
    double sum = 0;
    for (const double t : terms) sum += t;
    const double nd = static_cast<double>(n);
    const double a2 = -nd - sum / nd;
    const double a2_star = a2 * (1 + 0.75 / nd + 2.25 / (nd * nd));
    return normality_test{n, a2, a2_star, p_of(a2_star)};
}

namespace {

// Sorts `out` and spreads each run of equal values over their resolution.
std::vector<double> spread(std::vector<double> out) {
    sort_in_blocks(out);
    double h = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i] > out[i - 1]) h = std::min(h, out[i] - out[i - 1]);
    if (!std::isfinite(h)) return out;  // fewer than two different values
    for (std::size_t first = 0; first < out.size();) {
        std::size_t last = first;
        while (last + 1 < out.size() && out[last + 1] == out[first]) ++last;
        const double v = out[first], k = static_cast<double>(last - first + 1);
        if (last > first)
            for (std::size_t j = first; j <= last; ++j)
                out[j] = v - h / 2 + (static_cast<double>(j - first) + 0.5) * h / k;
        first = last + 1;
    }
    return out;
}

}  // namespace

std::vector<double> spread_over_resolution(std::span<const double> values) {
    return spread(std::vector<double>(values.begin(), values.end()));
}
std::vector<double> spread_over_resolution(std::span<const float> values) {
    return spread(std::vector<double>(values.begin(), values.end()));
}

}  // namespace tavik::otptool::statistics
