// SPDX-License-Identifier: Apache-2.0
#include "statistics/histogram.h"

#include <algorithm>
#include <cmath>

namespace tavik::otptool::statistics {

namespace {

// The bin of a value within the edges: the last edge at or below it, the
// upper edge itself belonging to the last bin. For equal bins the value's
// place along the range names its bin or one beside it (rounding), which two
// comparisons with the edges settle; edges far from equal take the search.
class bin_finder {
public:
    explicit bin_finder(std::span<const double> edges)
        : edges_(edges), bins_(edges.size() - 1), low_(edges.front()),
          per_unit_(static_cast<double>(bins_) / (edges.back() - edges.front())) {}

    std::size_t operator()(double v) const {
        const double place = (v - low_) * per_unit_;
        if (place >= 0 && place < static_cast<double>(bins_)) {
            std::size_t k = static_cast<std::size_t>(place);
            for (int step = 0; step < kSteps; ++step) {
                if (v < edges_[k]) {
                    if (k == 0) break;
                    --k;
                } else if (k + 1 < bins_ && v >= edges_[k + 1]) {
                    ++k;
                } else {
                    return k;
                }
            }
        }
        const std::size_t k = static_cast<std::size_t>(std::upper_bound(edges_.begin(), edges_.end(), v) - edges_.begin()) - 1;
        return std::min(k, bins_ - 1);
    }

private:
    static constexpr int kSteps = 4;
    std::span<const double> edges_;
    std::size_t bins_;
    double low_, per_unit_;
};

template <typename T>
histogram counts_of(std::span<const T> values, std::span<const double> edges) {
    histogram h;
    h.edges.assign(edges.begin(), edges.end());
    if (edges.size() < 2) return h;
    h.counts.assign(edges.size() - 1, 0);
    const bin_finder bin_of(edges);
    for (const double v : values) {
        if (std::isnan(v)) continue;
        if (v < edges.front()) ++h.below;
        else if (v > edges.back()) ++h.above;
        else ++h.counts[bin_of(v)];
    }
    return h;
}

// Every value is taken in double whatever T: a float widens exactly.
template <typename T>
histogram histogram_of(std::span<const T> values, std::size_t bins) {
    histogram h;
    double low = 0, high = 0;
    bool any = false;
    for (const double v : values) {
        if (std::isnan(v)) continue;
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
    }
    if (!any || bins == 0) return h;
    if (low == high) bins = 1;
    std::vector<double> edges(bins + 1);
    for (std::size_t k = 0; k < bins; ++k)
        edges[k] = low + (high - low) * static_cast<double>(k) / static_cast<double>(bins);
    edges[bins] = high;  // exactly the largest value, so that it falls in the last bin
    return counts_of(values, std::span<const double>(edges));
}

}  // namespace

histogram make_histogram(std::span<const double> values, std::size_t bins) { return histogram_of(values, bins); }
histogram make_histogram(std::span<const float> values, std::size_t bins) { return histogram_of(values, bins); }
histogram count_into(std::span<const double> values, std::span<const double> edges) { return counts_of(values, edges); }

}  // namespace tavik::otptool::statistics
