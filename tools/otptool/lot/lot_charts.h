// SPDX-License-Identifier: Apache-2.0
// The lot page's pictures as inline SVG: histograms with limit lines,
// scatters (every point, or binned cells for a large lot), the shading
// falloff per channel and the failure Pareto. Each is an <svg> of class
// "lot-chart" with a data-chart name of its own.
#pragma once

#include <string>
#include <vector>

namespace tavik::otptool {

// Beyond this many points a scatter is drawn as a 2-D histogram.
inline constexpr std::size_t kScatterPointsMax = 10000;

struct limit_line {
    double at;
    std::string label;
};

std::string histogram_svg(const std::string& name, const std::string& label, const std::vector<double>& values,
                          const std::vector<limit_line>& limits);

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

std::string scatter_svg(const scatter_plot& plot);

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
