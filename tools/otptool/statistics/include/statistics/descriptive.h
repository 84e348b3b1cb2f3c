// SPDX-License-Identifier: Apache-2.0
// Count, mean and sample standard deviation of a set of values, gathered
// one value at a time, and the median.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace tavik::otptool::statistics {

// n, mean and sample standard deviation (divisor n - 1). The mean is 0 and
// sd absent for no values; sd is absent for one value.
struct summary {
    std::size_t n = 0;
    double mean = 0;
    std::optional<double> sd;
};

// Welford's running mean and sum of squared deviations: each value updates
// both, so that a lot whose values sit far from zero with a small spread
// (ratios near 0.55 varying in the fourth digit) keeps its variance instead
// of losing it to the cancellation of a sum of squares.
class accumulator {
public:
    void add(double x);
    // Another set's figures joined to these, as if its values had been added
    // here (Chan, Golub and LeVeque's pairwise update).
    void merge(const accumulator& other);

    std::size_t count() const { return n_; }
    summary result() const;

private:
    std::size_t n_ = 0;
    double mean_ = 0;
    double squares_ = 0;  // sum of (x - mean)² over the values added
};

summary summarise(std::span<const double> values);
// The same over floats, each widened exactly: the summary of the same values held as doubles.
summary summarise(std::span<const float> values);
// Values written out, as doubles.
inline summary summarise(std::initializer_list<double> values) {
    return summarise(std::span<const double>(values.begin(), values.size()));
}

// One summary per subgroup: value k belongs to subgroup subgroup_of[k] (the
// two lists have the same length); the result has max(subgroup_of) + 1
// entries, empty subgroups included with n 0.
std::vector<summary> summarise_subgroups(std::span<const double> values,
                                         std::span<const std::size_t> subgroup_of);

// The middle value, or the mean of the two middle values for an even count;
// absent for no values. The values are copied, not reordered.
std::optional<double> median(std::span<const double> values);

}  // namespace tavik::otptool::statistics
