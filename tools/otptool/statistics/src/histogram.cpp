// SPDX-License-Identifier: Apache-2.0
#include "statistics/histogram.h"

#include <algorithm>
#include <cmath>

namespace tavik::otptool::statistics {

histogram make_histogram(std::span<const double> values, std::size_t bins) {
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
    return count_into(values, edges);
}

histogram count_into(std::span<const double> values, std::span<const double> edges) {
    histogram h;
    h.edges.assign(edges.begin(), edges.end());
    if (edges.size() < 2) return h;
    h.counts.assign(edges.size() - 1, 0);
    for (const double v : values) {
        if (std::isnan(v)) continue;
        if (v < edges.front()) {
            ++h.below;
        } else if (v > edges.back()) {
            ++h.above;
        } else {
            // The last edge at or below v; the upper edge itself belongs to the last bin.
            const std::size_t k = static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), v) - edges.begin()) - 1;
            ++h.counts[std::min(k, h.counts.size() - 1)];
        }
    }
    return h;
}

}  // namespace tavik::otptool::statistics
