// SPDX-License-Identifier: Apache-2.0
#include "lot_charts.h"

#include <algorithm>
#include <cmath>

#include "figure_text.h"
#include "html_text.h"
#include "svg_drawing.h"
#include "viridis.h"

namespace tavik::otptool {

namespace {

// Turns lot figures into SVG strings: a histogram, a scatter, lens-shading falloff rows and Pareto
// bars, built up piece by piece and sharing no mutable state. A histogram takes two steps:
// histogram_bins_of fixes the axis and bin count, then histogram_svg draws the counts made with
// those bins. A small scatter is drawn by scatter_svg alone. A lot streamed past without keeping
// its points goes through scatter_grid_of, then cell_of for each point, then binned_scatter_svg
// with that same grid. Both scatter routes end in draw_scatter, so they look alike.
constexpr double kWidth = 440, kHeight = 300;
// Margins around the plot area, which is 360 by 240 units: x from 64 to 424 and y from 16 to 256.
// Tick and axis labels live in the left and bottom margins.
constexpr double kLeft = 64, kRight = 16, kTop = 16, kBottom = 44;

// Writes only the opening tag, so each caller must append the closing one. The viewBox repeats the
// width and height, which makes one drawing unit one pixel at the natural size.
std::string open_svg(const std::string& name, const std::string& label, double width, double height) {
    return "<svg class=\"lot-chart\" data-chart=\"" + escape_html(name) + "\" role=\"img\" aria-label=\"" +
           escape_html(label) + "\" width=\"" + svg_number(width) + "\" height=\"" + svg_number(height) +
           "\" viewBox=\"0 0 " + svg_number(width) + " " + svg_number(height) + "\">";
}

// The title is passed unescaped and escaped here, whereas svg_text is handed text that its callers
// have already escaped. Escaping a title beforehand would show the entities to the reader.
std::string line(double x0, double y0, double x1, double y1, const char* css, const std::string& title = "") {
    std::string svg = "<line class=\"" + std::string(css) + "\" x1=\"" + svg_number(x0) + "\" y1=\"" + svg_number(y0) +
                      "\" x2=\"" + svg_number(x1) + "\" y2=\"" + svg_number(y1) + "\"";
    return title.empty() ? svg + "/>" : svg + "><title>" + escape_html(title) + "</title></line>";
}

// The attributes go into the tag verbatim, so they must be complete, already quoted attribute
// text; only the title is escaped.
std::string rect(double x, double y, double w, double h, const std::string& attributes, const std::string& title = "") {
    std::string svg = "<rect x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" width=\"" + svg_number(w) +
                      "\" height=\"" + svg_number(h) + "\" " + attributes;
    return title.empty() ? svg + "/>" : svg + "><title>" + escape_html(title) + "</title></rect>";
}

std::string value_text_of(double v) { return significant(v, 6); }

// Extra height a binned scatter gets below kHeight, enough for the bar and the numbers under it.
constexpr double kScaleHeight = 34;

// The binned scatter's colour scale: viridis from one module a cell to the
// fullest cell's count, on the log scale the cells use.
std::string colour_scale(std::size_t most) {
    constexpr int kSteps = 32;
    constexpr double kBar = 100;
    const double y = kHeight + 2, x0 = kLeft;
    std::string svg = "<g class=\"colour-scale\">" + svg_text(x0, y + 10, "start", "modules per cell (log scale):");
    const double bar_x = x0 + 170;
    // Each step is 3.125 units wide and drawn 0.5 wider, so that neighbours overlap and no
    // background shows through the seams. Dividing by kSteps - 1 makes the last step reach exactly
    // 1, the colour of the fullest cell.
    for (int i = 0; i < kSteps; ++i)
        svg += rect(bar_x + kBar * i / kSteps, y + 2, kBar / kSteps + 0.5, 10,
                    "fill=\"" + css_colour(viridis(static_cast<double>(i) / (kSteps - 1))) + "\"");
    svg += svg_text(bar_x, y + 24, "start", "1") + svg_text(bar_x + kBar, y + 24, "end", std::to_string(most));
    return svg + "</g>";
}

struct frame {
    linear_scale x, y;
};

// Grid, ticks, the frame and the axis labels.
std::string axes(const frame& f, const std::string& x_label, const std::string& y_label) {
    // The grid lines are appended before the frame, and callers append their data after both,
    // since later SVG elements paint over earlier ones.
    std::string svg;
    for (const double t : nice_ticks(f.x.from_low, f.x.from_high, 5))
        svg += line(f.x(t), kTop, f.x(t), kHeight - kBottom, "grid") +
               svg_text(f.x(t), kHeight - kBottom + 15, "middle", escape_html(value_text_of(t)));
    for (const double t : nice_ticks(f.y.from_low, f.y.from_high, 5))
        svg += line(kLeft, f.y(t), kWidth - kRight, f.y(t), "grid") +
               svg_text(kLeft - 5, f.y(t) + 4, "end", escape_html(value_text_of(t)));
    svg += rect(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom, "class=\"frame\"");
    svg += svg_text((kLeft + kWidth - kRight) / 2, kHeight - 8, "middle", escape_html(x_label));
    // The y label is rotated about its own anchor point, so the same middle height appears both as
    // its position and as the rotation centre.
    const std::string mid = svg_number((kTop + kHeight - kBottom) / 2);
    svg += "<text x=\"12\" y=\"" + mid + "\" text-anchor=\"middle\" transform=\"rotate(-90 12 " + mid + ")\">" +
           escape_html(y_label) + "</text>";
    return svg;
}

}  // namespace

// Chooses the axis and bins from the extent alone, before any value is counted. The counts passed
// to histogram_svg later must be made with the low, width and bin number returned here.
histogram_bins histogram_bins_of(const value_extent& values, const std::vector<limit_line>& limits) {
    double low = values.low, high = values.high;
    // When all values are equal the span would be zero, so 1 % of their magnitude stands in, but
    // at least 0.5. For values all at 100 the span is 1, and limits from 98 to 102 are shown.
    const double span = high - low > 0 ? high - low : std::max(std::fabs(low) * 0.01, 0.5);
    // Limits near the values widen the axis to show them; far ones are named in the caption.
    std::vector<limit_line> shown;
    // The test uses the values' own extent, not the widened axis, so one shown limit can't bring a
    // farther one into reach. Values from 90 to 110 admit limits from 50 to 150.
    for (const limit_line& l : limits)
        if (l.at >= values.low - 2 * span && l.at <= values.high + 2 * span) shown.push_back(l);
    for (const limit_line& l : shown) {
        low = std::min(low, l.at);
        high = std::max(high, l.at);
    }
    // Still zero only if no shown limit lies away from the single value. Without this the bins
    // would have no width; a lone value of 100 gets the axis 99.5 to 100.5.
    if (high - low <= 0) {
        low -= span / 2;
        high += span / 2;
    }
    // The square root of the count, rounded down and kept within 8 to 40: 50 modules give 8 bins,
    // 1000 give 31, and 1600 or more give 40.
    const std::size_t bins =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::sqrt(static_cast<double>(values.count))), 8, 40);
    return {low, high, (high - low) / static_cast<double>(bins), bins, std::move(shown)};
}

// Needs one count per bin, in bin order, since counts is indexed up to h.bins and its largest
// entry is read without a check for an empty list.
std::string histogram_svg(const std::string& name, const std::string& label, const histogram_bins& h,
                          const std::vector<std::size_t>& counts) {
    const double low = h.low, width = h.width;
    const std::size_t most = *std::max_element(counts.begin(), counts.end());
    // The 8 % headroom keeps the fullest bar off the frame, at about 222 of the 240 units. The y
    // scale runs from the bottom edge to the top one because SVG's y grows downwards.
    const frame f{{low, h.high, kLeft, kWidth - kRight}, {0, static_cast<double>(most) * 1.08, kHeight - kBottom, kTop}};
    std::string svg = open_svg(name, label + " histogram", kWidth, kHeight) + axes(f, label, "modules");
    for (std::size_t b = 0; b < h.bins; ++b) {
        if (counts[b] == 0) continue;
        const double x0 = f.x(low + width * static_cast<double>(b)), x1 = f.x(low + width * static_cast<double>(b + 1));
        const double y = f.y(static_cast<double>(counts[b]));
        // One unit is taken off as a gap between bars, with 0.5 as the least width. With 40 bins
        // each is 9 units wide and its bar 8.
        svg += rect(x0, y, std::max(0.5, x1 - x0 - 1), kHeight - kBottom - y, "class=\"bar\"",
                    std::to_string(counts[b]) + " modules from " + value_text_of(low + width * static_cast<double>(b)) +
                        " to " + value_text_of(low + width * static_cast<double>(b + 1)));
    }
    // A limit's label sits on the inner side of its line, so that it stays in the frame.
    for (const limit_line& l : h.shown) {
        const bool right_half = f.x(l.at) > (kLeft + kWidth - kRight) / 2;
        svg += line(f.x(l.at), kTop, f.x(l.at), kHeight - kBottom, "limit", l.label) +
               svg_text(f.x(l.at) + (right_half ? -3 : 3), kTop + 12, right_half ? "end" : "start",
                        escape_html(l.label), "limit-text");
    }
    return svg + "</svg>";
}

// Gives the row-major cell index of a point, with row 0 at the top of the plot since the y scale
// is flipped.
std::size_t scatter_grid::cell_of(double px, double py) const {
    const double cw = (kWidth - kLeft - kRight) / kColumns, ch = (kHeight - kTop - kBottom) / kRows;
    // Clamped before the conversion, because a negative double has no valid unsigned value. A
    // point exactly on the right edge works out as kColumns and is put in the last column.
    const auto c = static_cast<std::size_t>(std::clamp((x(px) - kLeft) / cw, 0.0, kColumns - 1.0));
    const auto r = static_cast<std::size_t>(std::clamp((y(py) - kTop) / ch, 0.0, kRows - 1.0));
    return r * kColumns + c;
}

namespace {

// The y pixels are given bottom first, so larger values are drawn higher.
scatter_grid grid_of(double x_low, double x_high, double y_low, double y_high) {
    return {padded_scale(x_low, x_high, 0.06, kLeft, kWidth - kRight), padded_scale(y_low, y_high, 0.06, kHeight - kBottom, kTop)};
}

// The scatter on its grid: the points of plot.xs and plot.ys one dot each,
// or with `cells` the count of each cell.
std::string draw_scatter(const scatter_plot& s, const scatter_grid& f, const std::vector<std::size_t>* cells) {
    // A binned scatter has its colour scale under the axes.
    std::string svg = open_svg(s.name, s.label, kWidth, cells ? kHeight + kScaleHeight : kHeight) +
                      axes({f.x, f.y}, s.x_label, s.y_label);
    std::string scale;
    // A nested viewport whose viewBox equals its own position and size: coordinates stay those of
    // the outer drawing, but whatever leaves the plot area is clipped. Limit segments depend on
    // this, as they aren't counted when the axes are chosen.
    svg += "<svg x=\"" + svg_number(kLeft) + "\" y=\"" + svg_number(kTop) + "\" width=\"" +
           svg_number(kWidth - kLeft - kRight) + "\" height=\"" + svg_number(kHeight - kTop - kBottom) +
           "\" viewBox=\"" + svg_number(kLeft) + " " + svg_number(kTop) + " " + svg_number(kWidth - kLeft - kRight) + " " +
           svg_number(kHeight - kTop - kBottom) + "\">";
    for (const limit_rect& r : s.boxes) {
        // The flipped y scale turns the box's lower value into the larger pixel coordinate, so the
        // corners are sorted; a rectangle can't have a negative height.
        const double x0 = f.x(r.x0), x1 = f.x(r.x1), y0 = f.y(r.y0), y1 = f.y(r.y1);
        svg += rect(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0), "class=\"limit-box\"",
                    r.title);
    }
    for (const limit_segment& l : s.segments) svg += line(f.x(l.x0), f.y(l.y0), f.x(l.x1), f.y(l.y1), "limit", l.title);
    if (!cells) {
        svg += "<g class=\"points\">";
        for (std::size_t i = 0; i < s.xs.size(); ++i)
            svg += "<circle cx=\"" + svg_number(f.x(s.xs[i])) + "\" cy=\"" + svg_number(f.y(s.ys[i])) + "\" r=\"2.5\"/>";
        svg += "</g>";
    } else {
        // Binned: one cell per pixel block, coloured by the log of its count.
        constexpr std::size_t kColumns = scatter_grid::kColumns;
        const double cw = (kWidth - kLeft - kRight) / kColumns, ch = (kHeight - kTop - kBottom) / scatter_grid::kRows;
        const std::size_t fullest = *std::max_element(cells->begin(), cells->end());
        const double most = std::log1p(static_cast<double>(fullest));
        svg += "<g class=\"cells\">";
        for (std::size_t k = 0; k < cells->size(); ++k) {
            const std::size_t count = (*cells)[k];
            if (count == 0) continue;
            // The log keeps sparse cells visible beside a very full one: with 99 modules in the
            // fullest cell, a cell of 9 gets log(10) / log(100) = 0.5, the middle of the colours.
            const double t = most > 0 ? std::log1p(static_cast<double>(count)) / most : 1;
            // Undoes cell_of's row-major index: the remainder is the column and the quotient the
            // row, so both must use the same kColumns.
            svg += rect(kLeft + cw * static_cast<double>(k % kColumns), kTop + ch * static_cast<double>(k / kColumns), cw, ch,
                        "fill=\"" + css_colour(viridis(t)) + "\"", std::to_string(count) + " modules");
        }
        svg += "</g>";
        scale = colour_scale(fullest);
    }
    // Markers come last so that neither dots nor cells cover them.
    for (const marker& m : s.markers) {
        const double x = f.x(m.x), y = f.y(m.y);
        const std::string title = "<title>" + escape_html(m.title) + "</title>";
        switch (m.kind) {
        case marker::shape::golden:
            // A diamond 14 units across, starting at its top corner, so the golden point itself is
            // at its middle.
            svg += "<path class=\"golden\" d=\"M" + svg_number(x) + " " + svg_number(y - 7) + " l7 7 l-7 7 l-7 -7 z\">" +
                   title + "</path>";
            break;
        case marker::shape::centre:
            svg += "<path class=\"centre\" d=\"M" + svg_number(x - 7) + " " + svg_number(y) + " h14 M" + svg_number(x) + " " +
                   svg_number(y - 7) + " v14\">" + title + "</path>";
            break;
        case marker::shape::typical:
            svg += "<circle class=\"typical\" cx=\"" + svg_number(x) + "\" cy=\"" + svg_number(y) + "\" r=\"6\">" + title +
                   "</circle>";
            break;
        }
    }
    // The colour scale is added after the nested viewport closes, as it lies below the plot area
    // and would be clipped inside. It is empty for a scatter of dots.
    return svg + "</svg>" + scale + "</svg>";
}

}  // namespace

// Needs at least one point, marker or box, because the extremes are read without checking for an
// empty list; xs and ys must be equally long.
std::string scatter_svg(const scatter_plot& s) {
    // Working copies: markers and boxes widen the axes but must not be drawn or counted as
    // modules.
    std::vector<double> xs = s.xs, ys = s.ys;
    for (const marker& m : s.markers) xs.push_back(m.x), ys.push_back(m.y);
    for (const limit_rect& r : s.boxes) xs.insert(xs.end(), {r.x0, r.x1}), ys.insert(ys.end(), {r.y0, r.y1});
    const auto [xl, xh] = std::minmax_element(xs.begin(), xs.end());
    const auto [yl, yh] = std::minmax_element(ys.begin(), ys.end());
    const scatter_grid f = grid_of(*xl, *xh, *yl, *yh);
    // Exactly kScatterPointsMax points are still drawn as dots; one more switches to cells, which
    // bounds the size of the SVG.
    if (s.xs.size() <= kScatterPointsMax) return draw_scatter(s, f, nullptr);
    std::vector<std::size_t> cells(scatter_grid::kColumns * scatter_grid::kRows, 0);
    for (std::size_t i = 0; i < s.xs.size(); ++i) ++cells[f.cell_of(s.xs[i], s.ys[i])];
    return draw_scatter(s, f, &cells);
}

// Applies the same widening by markers and boxes as scatter_svg, starting from extents instead of
// points. These are taken by value, so the caller's own extents don't pick up the markers.
scatter_grid scatter_grid_of(const scatter_plot& plot, value_extent xs, value_extent ys) {
    for (const marker& m : plot.markers) xs.add(m.x), ys.add(m.y);
    for (const limit_rect& r : plot.boxes) xs.add(r.x0), xs.add(r.x1), ys.add(r.y0), ys.add(r.y1);
    return grid_of(xs.low, xs.high, ys.low, ys.high);
}

// The plot's xs and ys are not read here. The cells must be counted by cell_of of this very grid
// and hold one entry per cell, or the colours would land in the wrong places.
std::string binned_scatter_svg(const scatter_plot& plot, const scatter_grid& grid, const std::vector<std::size_t>& cells) {
    return draw_scatter(plot, grid, &cells);
}

std::string falloff_svg(const std::vector<falloff_channel>& channels) {
    constexpr double kRow = 44;
    const double height = kTop + kRow * static_cast<double>(channels.size()) + kBottom;
    double low = 0, high = 0;
    // Channels with no modules are left out of the range, and the first one with data replaces the
    // initial zeros; otherwise falloffs near 0.5 would be squeezed by an axis reaching down to 0.
    bool first = true;
    for (const falloff_channel& c : channels) {
        if (c.count == 0) continue;
        low = first ? c.min : std::min(low, c.min);
        high = first ? c.max : std::max(high, c.max);
        first = false;
    }
    const linear_scale x = padded_scale(low, high, 0.05, kLeft, kWidth - kRight);
    std::string svg = open_svg("lsc-falloff", "lens-shading corner / centre per channel", kWidth, height);
    for (const double t : nice_ticks(x.from_low, x.from_high, 5))
        svg += line(x(t), kTop, x(t), height - kBottom, "grid") +
               svg_text(x(t), height - kBottom + 15, "middle", escape_html(value_text_of(t)));
    svg += svg_text((kLeft + kWidth - kRight) / 2, height - 8, "middle", "corner / centre");
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const falloff_channel& c = channels[i];
        // The middle of the channel's row: 38 for the first, 82 for the second. An undecoded
        // channel keeps its row, so the others don't move.
        const double mid = kTop + kRow * (static_cast<double>(i) + 0.5);
        svg += svg_text(kLeft - 8, mid + 4, "end", escape_html(c.label));
        if (c.count == 0) {
            svg += svg_text(kLeft + 4, mid + 4, "start", "not decoded in this lot");
            continue;
        }
        const std::string title = c.label + ": min " + value_text_of(c.min) + ", p1 " + value_text_of(c.p1) + ", p50 " +
                                  value_text_of(c.p50) + ", p99 " + value_text_of(c.p99) + ", max " + value_text_of(c.max);
        // The whisker spans minimum to maximum, the box p1 to p99. The box is at least one unit
        // wide, so it stays visible when the two percentiles coincide.
        svg += line(x(c.min), mid, x(c.max), mid, "whisker") +
               rect(x(c.p1), mid - 10, std::max(1.0, x(c.p99) - x(c.p1)), 20, "class=\"box\"", title) +
               line(x(c.p50), mid - 12, x(c.p50), mid + 12, "median");
    }
    return svg + "</svg>";
}

// Draws the bars in the order given and sorts nothing, so the list must already be ranked for the
// cumulative shares to make sense.
std::string pareto_svg(const std::string& name, const std::vector<pareto_bar>& bars) {
    constexpr double kRow = 26, kLabel = 170;
    // An empty list still gets one row, to hold its message.
    const double height = kTop + kRow * static_cast<double>(std::max<std::size_t>(bars.size(), 1)) + 12;
    // Starts at 1 so that the scale has a non-zero range even without bars.
    std::size_t most = 1;
    for (const pareto_bar& b : bars) most = std::max(most, b.count);
    // The 90 units on the right are left for the count and percentage after the longest bar. With
    // a largest count of 12, a count of 3 ends at 170 + 45 = 215 and its text starts at 220.
    const linear_scale x{0, static_cast<double>(most), kLabel, kWidth - 90};
    std::string svg = open_svg(name, "failures, most frequent first", kWidth, height);
    if (bars.empty()) svg += svg_text(kLabel, kTop + 14, "start", "no failures");
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const pareto_bar& b = bars[i];
        const double y = kTop + kRow * static_cast<double>(i);
        svg += svg_text(kLabel - 6, y + 15, "end", escape_html(b.label)) +
               rect(kLabel, y + 3, std::max(1.0, x(static_cast<double>(b.count)) - kLabel), kRow - 8, "class=\"bar\"",
                    std::to_string(b.count) + " images") +
               svg_text(x(static_cast<double>(b.count)) + 5, y + 15, "start",
                        std::to_string(b.count) + " (" + svg_number(100 * b.cumulative_share, 1) + "%)");
    }
    return svg + "</svg>";
}

}  // namespace tavik::otptool
