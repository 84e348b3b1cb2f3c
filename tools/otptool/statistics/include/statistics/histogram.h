// SPDX-License-Identifier: Apache-2.0
// Histograms of a value set: equal-width bins over the values' own range,
// or counts over another histogram's edges, so that a lot can be drawn over
// an earlier lot's distribution.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

namespace tavik::otptool::statistics {

// Bin k holds edges[k] <= x < edges[k + 1]; the last bin also holds its upper
// edge. Values outside the edges are counted apart.
struct histogram {
    std::vector<double> edges;         // bins + 1, rising
    std::vector<std::size_t> counts;   // bins
    std::size_t below = 0;             // x < edges.front()
    std::size_t above = 0;             // x > edges.back()
};

// `bins` equal bins from the smallest value to the largest. No values give no
// bins; values all equal give one bin of zero width holding them all. NaN
// values are left out.
histogram make_histogram(std::span<const double> values, std::size_t bins);
// The same over floats, each widened exactly: the histogram of the same values held as doubles.
histogram make_histogram(std::span<const float> values, std::size_t bins);
// Values written out, as doubles.
inline histogram make_histogram(std::initializer_list<double> values, std::size_t bins) {
    return make_histogram(std::span<const double>(values.begin(), values.size()), bins);
}

// The values counted into the given edges (at least two, rising).
histogram count_into(std::span<const double> values, std::span<const double> edges);

}  // namespace tavik::otptool::statistics
