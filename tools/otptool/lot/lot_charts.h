// SPDX-License-Identifier: Apache-2.0
// The lot page's pictures as inline SVG: histograms with limit lines,
// scatters (every point, or binned cells for a large lot), the shading
// falloff per channel and the failure Pareto. Each is an <svg> of class
// "lot-chart" with a data-chart name of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "svg_drawing.h"

namespace tavik::otptool {

// Beyond this many points a scatter is drawn as a 2-D histogram.
inline constexpr std::size_t kScatterPointsMax = 10000;

struct limit_line {
    double at;
    std::string label;
};

// The lowest and the highest of some values, as std::minmax_element finds
// them: the first lowest and the last highest. Extents of consecutive runs
// of values joined in their order are the extent of all of them.
struct value_extent {
    std::size_t count = 0;
    double low = 0, high = 0;
    void add(double v) {
        if (count++ == 0) {
            low = high = v;
            return;
        }
        if (v < low) low = v;
        if (!(v < high)) high = v;
    }
    void join(const value_extent& later) {
        if (later.count == 0) return;
        if (count == 0) {
            *this = later;
            return;
        }
        if (later.low < low) low = later.low;
        if (!(later.high < high)) high = later.high;
        count += later.count;
    }
};

// A histogram's axis and bins, from the extent of its values and the limits
// near enough to them to be drawn.
struct histogram_bins {
    double low, high, width;
    std::size_t bins;
    std::vector<limit_line> shown;
    std::size_t bin_of(double v) const { return std::min(bins - 1, static_cast<std::size_t>((v - low) / width)); }
};

histogram_bins histogram_bins_of(const value_extent& values, const std::vector<limit_line>& limits);
// `counts` holds the modules in each bin.
std::string histogram_svg(const std::string& name, const std::string& label, const histogram_bins& bins,
                          const std::vector<std::size_t>& counts);

struct marker {
    enum class shape { golden, centre, typical } kind;
    double x, y;
    std::string title;
};

struct limit_rect {
    double x0, y0, x1, y1;
    std::string title;
};

// A line through two points in data coordinates.
struct limit_segment {
    double x0, y0, x1, y1;
    std::string title;
};

struct scatter_plot {
    std::string name, label, x_label, y_label;
    std::vector<double> xs, ys;
    std::vector<marker> markers;
    std::vector<limit_rect> boxes;
    std::vector<limit_segment> segments;
};

// A scatter with the points in plot.xs and plot.ys, dotted or binned.
std::string scatter_svg(const scatter_plot& plot);

// The binned scatter's grid over the plot area: the scales of the data, and
// the cell each point falls in.
struct scatter_grid {
    static constexpr std::size_t kColumns = 72, kRows = 48;
    linear_scale x, y;
    std::size_t cell_of(double px, double py) const;
};

// The grid of a binned scatter whose points (not in plot.xs and plot.ys) have
// these extents; the plot's markers and boxes widen them as they would the points'.
scatter_grid scatter_grid_of(const scatter_plot& plot, value_extent xs, value_extent ys);
// A binned scatter: `cells` holds the modules in each cell of the grid, row by row.
std::string binned_scatter_svg(const scatter_plot& plot, const scatter_grid& grid, const std::vector<std::size_t>& cells);

struct falloff_channel {
    std::string label;
    double min, p1, p50, p99, max;
    std::size_t count;
};

// One row per channel: whiskers min to max, box p1 to p99, a tick at p50.
std::string falloff_svg(const std::vector<falloff_channel>& channels);

struct pareto_bar {
    std::string label;
    std::size_t count;
    double cumulative_share;
};

std::string pareto_svg(const std::string& name, const std::vector<pareto_bar>& bars);

}  // namespace tavik::otptool
