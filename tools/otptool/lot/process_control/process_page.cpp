// SPDX-License-Identifier: Apache-2.0
// The process-control panels of the lot page: capability, the X̄ and S
// charts of the key values with their limits and every signal marked, the
// groups, and this lot's distributions over the baseline's.
#include <algorithm>
#include <cmath>
#include <functional>

#include "capped_lists.h"
#include "figure_text.h"
#include "html_text.h"
#include "page_panel.h"
#include "lot_values.h"
#include "process_control.h"
#include "report_panels.h"
#include "svg_drawing.h"

namespace tavik::otptool {

namespace st = statistics;

namespace {

// A chart's frame: the plot area, then under it a tick label per subgroup
// (written upwards) and the axis title.
constexpr double kW = 440, kLeft = 64, kRight = 12, kTop = 14, kPlotHeight = 180;
constexpr double kTickLabelFont = 10, kTickLabelAdvance = 6.5;  // px; wide enough for DejaVu Sans digits
// The axis title's baseline sits 6 px above the foot of the drawing, inside this strip, so that it
// stays clear of the subgroup labels.
constexpr double kAxisTitleHeight = 18;
// Beyond this many subgroups a chart is drawn binned: each bin of subgroups
// along the axis (two pixels wide) as a band from its lowest point to its
// highest, the limits at their outermost in the bin, and of the points the
// verdict flags or a rule's signal takes one dot per bin.
constexpr std::size_t kChartDotsMax = 400;
// The plot is 440 - 64 - 12 = 364 px wide, and 364 / 182 gives the two pixels per bin. A change of
// kW, kLeft or kRight calls for a new count here to keep that width.
constexpr std::size_t kChartBins = 182;
// Upright tick labels need this much room side by side; ticks, this much.
constexpr double kTickLabelPitch = 14, kTickPitch = 4;

// The note in charts_panel tells the reader of a red dot and an orange ring, so a change to either
// colour needs a change to that text.
constexpr const char* kFindingColour = "#cf222e";  // a point the verdict flags
constexpr const char* kSignalColour = "#bc4c00";   // a point of a rule's signal, which the verdict does not take

// Numbers are cut to six significant digits and come back as escaped HTML, ready to be pasted into
// markup.
std::string num(double v) { return escape_html(significant(v, 6)); }
std::string p_num(double p) { return escape_html(p_value_text(p)); }
// The argument is pasted in as markup, so the caller must have escaped any plain text in it; num,
// fig and opt already do.
std::string cell(const std::string& html) { return "<td class=\"number\">" + html + "</td>"; }
// An absent figure shows an en dash whose tooltip gives the reason held in f.why, so that a gap in
// a table explains itself.
std::string fig(const st::figure& f) {
    return f.value ? num(*f.value) : "<span title=\"" + escape_html(st::absence_text(f.why)) + "\">\u2013</span>";
}
// Unlike fig, a plain optional carries no reason for its absence, so the dash has no tooltip.
std::string opt(const std::optional<double>& v) { return v ? num(*v) : "\u2013"; }

// Takes name and label as plain text and escapes them here. The element is left open: the caller
// appends the content and the closing tag. The viewBox equals the width and height, so one drawing
// unit is one pixel before any styling.
std::string open_svg(const std::string& name, const std::string& label, double height) {
    return "<svg class=\"lot-chart\" data-chart=\"" + escape_html(name) + "\" role=\"img\" aria-label=\"" +
           escape_html(label) + "\" width=\"" + svg_number(kW) + "\" height=\"" + svg_number(height) +
           "\" viewBox=\"0 0 " + svg_number(kW) + " " + svg_number(height) + "\">";
}

// attrs goes into the tag as it stands, so it has to be well-formed attribute text.
std::string line(double x0, double y0, double x1, double y1, const std::string& attrs) {
    return "<line x1=\"" + svg_number(x0) + "\" y1=\"" + svg_number(y0) + "\" x2=\"" + svg_number(x1) + "\" y2=\"" +
           svg_number(y1) + "\" " + attrs + "/>";
}

// A line needs two points. With fewer the result is empty, so a chart with a single drawn subgroup
// shows its dot but no centre or limit lines.
std::string polyline(const std::vector<std::pair<double, double>>& pts, const std::string& attrs) {
    if (pts.size() < 2) return "";
    std::string p;
    for (const auto& [x, y] : pts) p += svg_number(x) + "," + svg_number(y) + " ";
    return "<polyline fill=\"none\" points=\"" + p + "\" " + attrs + "/>";
}

// Charts are numbered in pairs, two to a trend: chart / 2 picks the trend, an even number is its
// mean chart and an odd one its S chart. Chart 5 is thus the S chart of trends[2] and gets a name
// ending in "-s". The number must be below twice the count of trends, since the index is not
// checked.
std::string chart_name(const process_summary& p, std::size_t chart) {
    return std::string("control-") + kValueColumns[p.trends[chart / 2].column].name + (chart % 2 == 0 ? "-xbar" : "-s");
}

// Uses the same pairing of numbers as chart_name. The result is plain text, with a combining
// macron after the X, and is escaped where it is written out.
std::string chart_title(const process_summary& p, std::size_t chart) {
    return std::string(kValueColumns[p.trends[chart / 2].column].name) + (chart % 2 == 0 ? " X\u0304" : " S");
}

std::string axis_title(const subgroup_plan& plan) {
    switch (plan.mode) {
    case subgroup_mode::date: return "production day";
    case subgroup_mode::count: return "runs of " + std::to_string(plan.size) + " modules, by place in the list";
    case subgroup_mode::none: return "the whole lot";
    }
    // Reached only by a mode outside the three cases above; the axis then has no title.
    return "";
}

// The room under the plot for the longest subgroup label, written upwards.
double tick_label_room(const subgroup_plan& plan) {
    // The estimate is 6.5 px a character plus 10 px, which covers the 8 px gap between the axis
    // and the labels. A longest label of 10 gives 75 px.
    return kTickLabelAdvance * static_cast<double>(plan.longest_label()) + 10;
}

// With a longest label of 10 this comes to 14 + 180 + 75 + 18 = 287 px. The dot chart and the
// binned chart both take their height from here, so a plan gives one height for either form.
double chart_height(const subgroup_plan& plan) {
    return kTop + kPlotHeight + tick_label_room(plan) + kAxisTitleHeight;
}

// Every subgroup's tick, and its label where there is room: every k-th
// label, k the fewest that keep the upright labels apart.
std::string subgroup_axis(const subgroup_plan& plan, const std::function<double(std::size_t)>& x,
                          double plot_bottom) {
    const std::size_t n = plan.count;
    const double width = kW - kLeft - kRight;
    // 364 / 14 lets 26 labels stand side by side. The floor of one keeps the division below from
    // having a zero divisor.
    const std::size_t fit = std::max<std::size_t>(1, static_cast<std::size_t>(width / kTickLabelPitch));
    // This is n / fit rounded up: 100 subgroups give (100 + 25) / 26 = 4, so subgroups 0, 4, 8 and
    // so on are labelled. It is zero only when n is zero, and then the loop does not run.
    const std::size_t every = (n + fit - 1) / fit;
    // Unlabelled ticks are drawn as long as 4 px each fit into 364 px, that is up to 91 subgroups.
    // Beyond that just the labelled subgroups keep a tick.
    const bool all_ticks = static_cast<double>(n) * kTickPitch <= width;
    std::string svg = "<g class=\"subgroup-axis\">";
    for (std::size_t i = 0; i < n; ++i) {
        const bool labelled = every > 0 && i % every == 0;
        if (!labelled && !all_ticks) continue;
        svg += line(x(i), plot_bottom, x(i), plot_bottom + (labelled ? 5 : 3), "stroke=\"#8c959f\"");
        if (!labelled) continue;
        // The text is turned a quarter left about its end, so it reads upwards and stops 8 px
        // under the axis. After the turn the glyphs lie to the left of the baseline; moving the
        // baseline right by 0.35 of the font size, 3.5 px, centres them on the tick.
        const double lx = x(i) + kTickLabelFont * 0.35, ly = plot_bottom + 8;
        svg += "<text class=\"subgroup-label\" style=\"font-size: " + svg_number(kTickLabelFont) + "px\" x=\"" +
               svg_number(lx) + "\" y=\"" + svg_number(ly) + "\" text-anchor=\"end\" transform=\"rotate(-90 " +
               svg_number(lx) + " " + svg_number(ly) + ")\">" +
               escape_html(plan.label(i)) + "</text>";
    }
    return svg + "</g>";
}

// An empty subgroup has no value to plot, and a standard deviation needs at least two values. The
// scale, the lines, the bins and the dots all ask this one test, so a skipped point cannot stretch
// the axis without being seen.
bool drawn_point(const st::control_chart& chart, const st::chart_point& p) {
    return p.n > 0 && (chart.kind != st::chart_kind::sd || p.n >= 2);
}

// Starts the SVG and returns it still open, with the plot's border and the value axis already in
// it; what is appended later is painted over them. Name and title must be plain text, since
// open_svg escapes them.
std::string chart_frame(const std::string& name, const std::string& title, const linear_scale& y, double height) {
    std::string svg = open_svg(name, title + " control chart", height);
    svg += "<rect x=\"" + svg_number(kLeft) + "\" y=\"" + svg_number(kTop) + "\" width=\"" +
           svg_number(kW - kLeft - kRight) + "\" height=\"" + svg_number(kPlotHeight) +
           "\" fill=\"none\" stroke=\"#d0d7de\"/>";
    // The tick texts are right-aligned 5 px left of the frame, and the 4 px added to y brings the
    // middle of the digits level with the value.
    for (const double t : nice_ticks(y.from_low, y.from_high, 4))
        svg += svg_text(kLeft - 5, y(t) + 4, "end", escape_html(significant(t, 6)));
    return svg;
}

// The caller hands in its own x mapping, because the dot chart and the binned chart place a
// subgroup differently. It must be the mapping the points were drawn with, or the ticks stand
// beside the wrong points.
std::string chart_axes(const subgroup_plan& plan, const std::function<double(std::size_t)>& x, double plot_bottom,
                       double height) {
    return subgroup_axis(plan, x, plot_bottom) +
           svg_text((kLeft + kW - kRight) / 2, height - 6, "middle", escape_html(axis_title(plan)), "axis-title");
}

// Returns escaped HTML for a dot's tooltip, so callers append further text to it only in escaped
// form.
std::string point_title(const subgroup_plan& plan, const st::chart_point& p) {
    return escape_html(plan.label(p.subgroup)) + ": " + num(p.value) + " (n " + std::to_string(p.n) + ")";
}

// What one bin of a binned chart holds of its drawn points.
struct chart_bin {
    // Counts drawn points only. It is the divisor for centre_sum, and a zero keeps the bin out of
    // the band and the lines.
    std::size_t points = 0;
    // The reversed infinities make the first value win both comparisons, so no separate test for a
    // first point is needed.
    double low = INFINITY, high = -INFINITY;             // the values
    double lower = INFINITY, upper = -INFINITY;          // the 3-sigma limits at their outermost
    // The pair stays reversed, low above high, when no point of the bin has widened limits; the
    // drawing reads that as "none".
    double wide_low = INFINITY, wide_high = -INFINITY;   // the widened limits at their outermost
    // Divided by points when drawn, so the centre line shows the bin's mean centre, whereas the
    // limits show their extremes.
    double centre_sum = 0;
    // A point that is both flagged and part of a rule's signal is counted under found alone.
    std::size_t found = 0, marked = 0;
    std::optional<std::size_t> farthest_found;                // the flagged point farthest from its centre
    double farthest_off = 0;                                  // and how far
    // The first one places the bin's ring and the last one closes the range named in its tooltip.
    std::optional<std::size_t> first_marked, last_marked;
};

// Builds a move to the first point and straight lines through the rest. The path is not closed
// here; the caller adds the Z.
std::string path_through(const std::vector<std::pair<double, double>>& pts) {
    std::string d;
    for (const auto& [x, y] : pts) d += (d.empty() ? "M" : " L") + svg_number(x) + " " + svg_number(y);
    return d;
}

// A chart of many subgroups, binned as kChartBins says; a flagged dot links
// to the verdict's lines.
std::string binned_chart_svg(const std::string& name, const std::string& title, const st::control_chart& chart,
                             st::widening& widening, const std::vector<bool>& found,
                             const std::vector<bool>& marked, const subgroup_plan& plan, const linear_scale& y) {
    // chart_svg comes here only with more than kChartDotsMax subgroups, so n is never zero as a
    // divisor below, and with more subgroups than bins no bin is left without a subgroup.
    const std::size_t n = chart.size();
    const double plot_bottom = kTop + kPlotHeight, height = chart_height(plan);
    const double width = kW - kLeft - kRight, bin_width = width / static_cast<double>(kChartBins);
    // Multiplying before dividing spreads the subgroups evenly in whole numbers. With n = 1000,
    // subgroups 0 to 5 go to bin 0, subgroup 6 to bin 1 (1092 / 1000) and subgroup 999 to bin 181,
    // so the result stays below kChartBins.
    const auto bin_of = [&](std::size_t i) { return i * kChartBins / n; };
    // The middle of the bin's two pixels: bin 0 stands at x = 65 and bin 181 at x = 427, inside
    // the frame's 64 to 428.
    const auto bin_x = [&](std::size_t b) { return kLeft + bin_width * (static_cast<double>(b) + 0.5); };
    std::vector<chart_bin> bins(kChartBins);
    for (std::size_t i = 0; i < n; ++i) {
        const st::chart_point p = chart.point(i);
        if (!drawn_point(chart, p)) continue;
        chart_bin& b = bins[bin_of(i)];
        ++b.points;
        b.low = std::min(b.low, p.value);
        b.high = std::max(b.high, p.value);
        b.lower = std::min(b.lower, p.lower);
        b.upper = std::max(b.upper, p.upper);
        b.centre_sum += p.centre;
        // A subgroup may have no widened limits. It still counts for the band and the 3-sigma
        // limits.
        if (const std::optional<st::widened_limits> widened = widening.at(i)) {
            b.wide_low = std::min(b.wide_low, widened->lower);
            b.wide_high = std::max(b.wide_high, widened->upper);
        }
        // The flag goes before the signal, as in the dot chart, so a flagged point adds no ring of
        // its own.
        if (found[i]) {
            ++b.found;
            const double off = std::fabs(p.value - p.centre);
            // The first flagged point is taken even at distance zero. After it the comparison is
            // strict, so on a tie the earlier subgroup stays: distances 2, 5, 5 leave the second
            // point.
            if (!b.farthest_found || off > b.farthest_off) {
                b.farthest_found = i;
                b.farthest_off = off;
            }
        } else if (marked[i]) {
            ++b.marked;
            // The loop runs in subgroup order, so the first marked point is set once while the
            // last one moves on with each further point.
            if (!b.first_marked) b.first_marked = i;
            b.last_marked = i;
        }
    }
    std::vector<std::pair<double, double>> top, bottom, centre, lower, upper, wide_low, wide_high;
    for (std::size_t k = 0; k < kChartBins; ++k) {
        const chart_bin& b = bins[k];
        // A bin whose subgroups were all skipped adds no vertex, and the lines and the band run
        // straight across it.
        if (b.points == 0) continue;
        const double x = bin_x(k);
        top.push_back({x, y(b.high)});
        bottom.push_back({x, y(b.low)});
        centre.push_back({x, y(b.centre_sum / static_cast<double>(b.points))});
        lower.push_back({x, y(b.lower)});
        upper.push_back({x, y(b.upper)});
        // False while both bounds still hold their starting infinities, which keeps infinite
        // coordinates out of the drawing.
        if (b.wide_low <= b.wide_high) {
            wide_low.push_back({x, y(b.wide_low)});
            wide_high.push_back({x, y(b.wide_high)});
        }
    }
    std::string svg = chart_frame(name, title, y, height);
    svg += "<g class=\"bins\" data-bins=\"" + std::to_string(kChartBins) + "\" data-points=\"" + std::to_string(n) + "\">";
    // The band: along the bins' highest points and back along their lowest.
    if (!top.empty()) {
        std::vector<std::pair<double, double>> outline = top;
        // The lowest points are added from right to left, so that the outline runs out along the
        // top and back along the bottom without crossing itself.
        outline.insert(outline.end(), bottom.rbegin(), bottom.rend());
        // A lone bin is a line: widen it to show.
        if (top.size() == 1) outline = {{top[0].first - 1, top[0].second}, {top[0].first + 1, top[0].second},
                                        {top[0].first + 1, bottom[0].second}, {top[0].first - 1, bottom[0].second}};
        svg += "<path class=\"band\" d=\"" + path_through(outline) +
               " Z\" fill=\"#1f6feb\" fill-opacity=\".35\" stroke=\"#1f6feb\" stroke-width=\"1\"/>";
    }
    svg += "</g>";
    svg += polyline(centre, "stroke=\"#1f2328\" stroke-width=\"1\"");
    svg += polyline(lower, "stroke=\"#9a6700\" stroke-width=\"1\"") + polyline(upper, "stroke=\"#9a6700\" stroke-width=\"1\"");
    svg += polyline(wide_low, "stroke=\"#cf222e\" stroke-width=\"1\" stroke-dasharray=\"4 3\"") +
           polyline(wide_high, "stroke=\"#cf222e\" stroke-width=\"1\" stroke-dasharray=\"4 3\"");
    for (std::size_t k = 0; k < kChartBins; ++k) {
        const chart_bin& b = bins[k];
        // The rings have a loop of their own before the flagged dots. SVG paints in document
        // order, and with bins 2 px apart a neighbour's ring would otherwise cover a red dot.
        if (b.first_marked) {
            // The ring stands for its whole bin: three marked points give the first one's text,
            // then "and 2 more points", then the last one's label. The label is escaped here
            // because the text joins HTML.
            const std::string more = b.marked > 1 ? " and " + std::to_string(b.marked - 1) + " more points of a rule's signal to " +
                                                        escape_html(plan.label(*b.last_marked))
                                                  : "";
            svg += "<circle class=\"signal\" cx=\"" + svg_number(bin_x(k)) + "\" cy=\"" +
                   svg_number(y(chart.point(*b.first_marked).value)) + "\" r=\"4\" fill=\"#fff\" stroke=\"" +
                   kSignalColour + "\" stroke-width=\"2\"><title>" + point_title(plan, chart.point(*b.first_marked)) +
                   more + "</title></circle>";
        }
    }
    for (std::size_t k = 0; k < kChartBins; ++k) {
        const chart_bin& b = bins[k];
        if (!b.farthest_found) continue;
        const st::chart_point p = chart.point(*b.farthest_found);
        // The dot sits at the farthest flagged point, and the rest of the bin's flagged points
        // appear just as this count in the tooltip.
        const std::string more = b.found > 1 ? " and " + std::to_string(b.found - 1) + " more flagged in this bin" : "";
        svg += "<a href=\"#lot-verdict\"><circle class=\"finding\" cx=\"" + svg_number(bin_x(k)) + "\" cy=\"" +
               svg_number(y(p.value)) + "\" r=\"5\" fill=\"" + kFindingColour + "\"><title>" + point_title(plan, p) +
               more + "</title></circle></a>";
    }
    // Subgroup i sits in the middle of its nth part of the width, which matches the spacing of the
    // bins. The dot chart differs: there the first and last subgroups stand on the frame's edges.
    const auto x = [&](std::size_t i) {
        return kLeft + width * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
    };
    return svg + chart_axes(plan, x, plot_bottom, height) + "</svg>";
}

// One control chart: the points joined in subgroup order, the centre, the
// 3-sigma limits (solid), the widened limits of the lot-wide verdict
// (dashed); in red only the points the verdict flags, ringed the points of
// a rule's signal. A chart of many subgroups is drawn binned.
std::string chart_svg(const std::string& name, const std::string& title, const st::control_chart& chart,
                      const std::vector<st::chart_signal>& signals, st::widening& widening,
                      const std::vector<bool>& found, const subgroup_plan& plan) {
    const auto drawn = [&](const st::chart_point& p) { return drawn_point(chart, p); };
    // The range takes in the values, the 3-sigma limits and the widened limits of the drawn
    // points, so that no line or dot falls outside the frame.
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < chart.size(); ++i) {
        const st::chart_point p = chart.point(i);
        if (!drawn(p)) continue;
        low = std::min({low, p.value, p.lower});
        high = std::max({high, p.value, p.upper});
        if (const std::optional<st::widened_limits> widened = widening.at(i)) {
            low = std::min(low, widened->lower);
            high = std::max(high, widened->upper);
        }
    }
    // Catches two cases: with no drawn point low is still infinite and the axis becomes 0 to 1;
    // with a single level, say 5, it becomes 4.5 to 5.5. Without this the scale would have no
    // extent to divide by.
    if (!(low < high)) {
        low = std::isfinite(low) ? low - 0.5 : 0;
        high = low + 1;
    }
    const double plot_bottom = kTop + kPlotHeight, height = chart_height(plan);
    // plot_bottom comes before kTop because y grows downwards in SVG, and larger values have to
    // stand higher.
    const linear_scale y = padded_scale(low, high, 0.05, plot_bottom, kTop);
    // Keeps n - 1 below from wrapping round when the chart has no subgroups.
    const std::size_t n = std::max<std::size_t>(chart.size(), 1);
    const auto x = [&](std::size_t i) {
        // Five subgroups stand a quarter of the width apart, so subgroup 1 is at 64 + 364 / 4 =
        // 155. A lone subgroup goes to the middle, at 246, where the division by n - 1 would be by
        // zero.
        return kLeft + (kW - kLeft - kRight) * (n == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(n - 1));
    };
    std::vector<bool> marked(chart.size(), false);
    // The signals must belong to this very chart: their subgroup numbers index marked directly,
    // without a bounds check.
    for (const st::chart_signal& s : signals)
        for (const std::size_t g : s.subgroups) marked[g] = true;
    // Branches off here because the binned form needs the scale and the marks worked out above. A
    // chart of exactly 400 subgroups still gets a dot each; 401 are binned.
    if (chart.size() > kChartDotsMax) return binned_chart_svg(name, title, chart, widening, found, marked, plan, y);
    std::string svg = chart_frame(name, title, y, height);
    std::vector<std::pair<double, double>> values, centre, lower, upper, wide_low, wide_high;
    for (std::size_t i = 0; i < chart.size(); ++i) {
        const st::chart_point p = chart.point(i);
        // A skipped subgroup leaves no break: the lines join its neighbours directly, while its
        // place on the axis stays empty.
        if (!drawn(p)) continue;
        values.push_back({x(i), y(p.value)});
        centre.push_back({x(i), y(p.centre)});
        lower.push_back({x(i), y(p.lower)});
        upper.push_back({x(i), y(p.upper)});
        if (const std::optional<st::widened_limits> widened = widening.at(i)) {
            wide_low.push_back({x(i), y(widened->lower)});
            wide_high.push_back({x(i), y(widened->upper)});
        }
    }
    // The lines come first and the dots after them, so that the dots stay visible and their
    // tooltips can be reached.
    svg += polyline(centre, "stroke=\"#1f2328\" stroke-width=\"1\"");
    svg += polyline(lower, "stroke=\"#9a6700\" stroke-width=\"1\"") + polyline(upper, "stroke=\"#9a6700\" stroke-width=\"1\"");
    svg += polyline(wide_low, "stroke=\"#cf222e\" stroke-width=\"1\" stroke-dasharray=\"4 3\"") +
           polyline(wide_high, "stroke=\"#cf222e\" stroke-width=\"1\" stroke-dasharray=\"4 3\"");
    svg += polyline(values, "stroke=\"#1f6feb\" stroke-width=\"1.5\"");
    for (std::size_t i = 0; i < chart.size(); ++i) {
        const st::chart_point p = chart.point(i);
        if (!drawn(p)) continue;
        // The flag outranks the signal. The class written here and the paint below make the same
        // choice in the same order and must be changed together.
        const char* kind = found[i] ? "finding" : marked[i] ? "signal" : "point";
        const std::string paint = found[i]    ? std::string("r=\"5\" fill=\"") + kFindingColour + "\""
                                  : marked[i] ? std::string("r=\"4\" fill=\"#fff\" stroke=\"") + kSignalColour +
                                                    "\" stroke-width=\"2\""
                                              : std::string("r=\"3.5\" fill=\"#1f6feb\"");
        svg += "<circle class=\"" + std::string(kind) + "\" cx=\"" + svg_number(x(i)) + "\" cy=\"" +
               svg_number(y(p.value)) + "\" " + paint + "><title>" + point_title(plan, p) + "</title></circle>";
    }
    return svg + chart_axes(plan, x, plot_bottom, height) + "</svg>";
}

std::string points_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " point" : " points"); }

// What the verdict flags on the chart, once.
std::string verdict_caption(const process_summary& p, std::size_t chart) {
    // Each finding that is not a drift counts as one point. A drift is kept apart, because it is
    // told by its first and last subgroup and not by a count.
    std::size_t points = 0;
    const st::verdict_finding* drift = nullptr;
    for (const st::verdict_finding& f : p.verdict.findings) {
        if (f.chart != chart) continue;
        if (f.kind == st::finding_kind::drift) drift = &f;
        else ++points;
    }
    if (points == 0 && !drift) return "<span class=\"chart-verdict pass\">not flagged by the verdict</span>";
    // Subgroup labels go in as plain text and the whole sentence is escaped once at the end;
    // escaping them earlier would escape them twice.
    std::string text = "flagged by the verdict: ";
    if (points > 0) text += points_text(points) + " beyond the widened limits";
    if (drift)
        text += std::string(points > 0 ? "; " : "") + "a drift from " + p.plan.label(drift->first) + " to " +
                p.plan.label(drift->last);
    return "<span class=\"chart-verdict flag\">" + escape_html(text) + "</span>";
}

// How many points each rule's signals take, and from which subgroup to which.
std::string rules_caption(const std::vector<st::chart_signal>& signals, const subgroup_plan& plan) {
    if (signals.empty()) return "<span class=\"rule-counts\">no rule's signal</span>";
    std::string items;
    // Takes the signals in runs of the same rule, so they must arrive with a rule's signals side
    // by side, or that rule gets more than one entry. There is no step in the loop head because
    // the inner loop moves k on, by at least one since the first signal matches itself.
    for (std::size_t k = 0; k < signals.size();) {
        const st::chart_rule rule = signals[k].rule;
        std::vector<std::size_t> points;
        for (; k < signals.size() && signals[k].rule == rule; ++k)
            points.insert(points.end(), signals[k].subgroups.begin(), signals[k].subgroups.end());
        // Signals of one rule can overlap, so the points are sorted and made unique before
        // counting: {3, 4, 5} and {4, 5, 6} come to 4 points, 3 to 6. unique drops just adjacent
        // repeats, hence the sort first.
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        // front and back need a point to exist, so a run of signals must name at least one
        // subgroup. After the sort they are the earliest and the latest.
        const std::string first = plan.label(points.front());
        const std::string last = plan.label(points.back());
        items += "<li data-rule=\"" + escape_html(st::rule_text(rule)) + "\" data-points=\"" +
                 std::to_string(points.size()) + "\">" + escape_html(st::rule_text(rule)) + ": " +
                 points_text(points.size()) + (points.size() == 1 ? ", " + escape_html(first)
                                                                  : ", " + escape_html(first) + " to " + escape_html(last)) +
                 "</li>";
    }
    return "<span class=\"rule-counts\">rule signals, not in the verdict:</span><ul class=\"rule-counts\">" + items +
           "</ul>";
}

// One pass over the rows fills the table, collects the list of values whose expected ppm cannot be
// relied on, and settles the badge.
page_panel capability_panel(const process_summary& p) {
    std::string body = "<p class=\"note\">Cp = (U \u2212 L) / 6\u03c3\u0302, Cpk = min(U \u2212 x\u0304, x\u0304 \u2212 L) / "
                       "3\u03c3\u0302 with the pooled within-subgroup \u03c3\u0302; Pp and Ppk the same with the overall "
                       "\u03c3. A value is flagged when its Cpk (its Ppk where Cpk is absent) is below " +
                       num(p.min_cpk) + ". n, the mean, the σs, the indices, the ppm expected and the A\u2013D test are "
                       "over " + kPassedModules + "; below, above and ppm seen over " + kModulesWithValue +
                       " (of them, in brackets).</p>";
    // The indices the verdict reads come first, so that a phone shows them beside the value's name.
    body += "<div class=\"table-scroll\"><table class=\"grid-table first-column-stays\" id=\"capability\"><thead><tr>"
            "<th>value</th><th>Cpk</th><th>Ppk</th><th>Cp</th><th>Pp</th><th>lower</th><th>upper</th><th>n</th>"
            "<th>mean</th><th>\u03c3\u0302</th><th>overall \u03c3</th><th>below</th><th>above</th><th>ppm (\u03c3\u0302)</th>"
            "<th>ppm (\u03c3)</th><th>ppm seen</th><th>A\u2013D A*\u00b2</th><th>A\u2013D p</th></tr></thead><tbody>";
    bool low = false;
    std::string untrusted;
    for (const capability_row& r : p.capability) {
        const st::capability& c = r.figures;
        // Adds the expected shares beyond the two limits. One side absent counts as zero, so a
        // value with a single limit still gets a figure; with both absent the cell is a dash, not
        // a misleading 0.
        const auto ppm = [&](const st::expected_ppm& e) {
            if (!e.below.value && !e.above.value) return std::string("\u2013");
            const std::string v = num(e.below.value.value_or(0) + e.above.value.value_or(0));
            return r.expected_trusted ? v : "<span class=\"untrusted\" title=\"not trustworthy: the values are not normal\">" +
                                                v + " *</span>";
        };
        // Ppk stands in only when Cpk is absent. A value with Cpk 1.5 and Ppk 1.0 is therefore
        // judged on 1.5.
        const st::figure& index = c.cpk.value ? c.cpk : c.ppk;
        // The comparison is strict: against a minimum of 1.33, an index of 1.33 passes and 1.32 is
        // flagged. When both indices are absent the row is not flagged.
        const bool below = index.value && *index.value < p.min_cpk;
        low = low || below;
        // The cells must follow the order of the 18 headings above; nothing but position ties a
        // figure to its column.
        body += std::string("<tr") + (below ? " class=\"below\"" : "") + "><td><code>" +
                escape_html(kValueColumns[r.column].name) + "</code></td>" + cell(fig(c.cpk)) + cell(fig(c.ppk)) +
                cell(fig(c.cp)) + cell(fig(c.pp)) + cell(opt(r.limits.lower)) + cell(opt(r.limits.upper)) +
                cell(std::to_string(c.n)) + cell(num(c.mean)) + cell(fig(c.sigma_within)) + cell(fig(c.sigma_overall)) +
                cell(std::to_string(c.observed_below)) +
                cell(std::to_string(c.observed_above) + " (" + std::to_string(c.observed_n) + ")") +
                cell(ppm(c.from_within)) + cell(ppm(c.from_overall)) + cell(num(r.observed_ppm)) +
                cell(r.normality ? num(r.normality->a2_star) : "\u2013") +
                cell(r.normality ? p_num(r.normality->p) : "\u2013") + "</tr>";
        // A row that is not trusted must carry its normality test, because its figures are read
        // below without a check.
        if (!r.expected_trusted)
            untrusted += "<li><code>" + escape_html(kValueColumns[r.column].name) +
                         "</code>: expected ppm not trustworthy: the values fail the Anderson\u2013Darling test of "
                         "normality (A*\u00b2 " + num(r.normality->a2_star) + ", p " + p_num(r.normality->p) +
                         " &lt; " + num(st::kNormalitySignificance) + "); " + num(r.observed_ppm) + " ppm seen</li>";
    }
    return lot_panel("lot-capability", "Capability", badge(low ? tone::bad : tone::good, low ? "below" : "capable"), true,
                     body + "</tbody></table></div>" +
                         (untrusted.empty() ? "" : "<ul class=\"untrusted-list\">" + untrusted + "</ul>") +
                         "<p class=\"note\">Below, above and ppm seen: every module with the value. The expected ppm "
                         "assume a normal spread; marked * where the Anderson\u2013Darling test rejects it (p &lt; " +
                         num(st::kNormalitySignificance) + ").</p>",
                     {verdict_topic::capability});
}

// c and chart must belong together: c picks the signals, the findings, the name and the title,
// while chart supplies the points.
std::string chart_figure(const process_summary& p, std::size_t c, const st::control_chart& chart) {
    const trend& t = p.trends[c / 2];
    const bool mean = c % 2 == 0;
    const std::vector<st::chart_signal>& sig = mean ? t.mean_signals : t.sd_signals;
    std::vector<bool> found(chart.size(), false);
    // Turns the findings into one flag per subgroup. A drift from 10 to 20 flags just 10 and 20,
    // its two ends, while other kinds flag their whole range. The "or" keeps a flag set by an
    // earlier finding, and the bound on g keeps the range inside the chart.
    for (const st::verdict_finding& f : p.verdict.findings)
        if (f.chart == c)
            for (std::size_t g = f.first; g <= f.last && g < found.size(); ++g)
                found[g] = found[g] || f.kind != st::finding_kind::drift || g == f.first || g == f.last;
    // The name also serves as the figure's id, the same text that control_chart_id returns.
    const std::string name = chart_name(p, c), title = chart_title(p, c);
    // One widening serves the whole figure: chart_svg asks it for a subgroup's limits once for the
    // scale and again for the drawing.
    st::widening widening(chart, p.verdict);
    return "<figure id=\"" + escape_html(name) + "\">" +
           chart_svg(name, title, chart, sig, widening, found, p.plan) +
           "<figcaption><strong>" + escape_html(title) + "</strong>: " + verdict_caption(p, c) + "; " +
           rules_caption(sig, p.plan) + "</figcaption></figure>";
}

// Against the history: which charts' centre and limits are frozen from the
// reference, and from how much of it.
std::string frozen_note(const process_summary& p) {
    if (!p.against) return "";
    std::string items;
    // Whether limits are frozen is settled per value, so one list can mix values on the
    // reference's limits with values on the lot's own.
    for (const trend& t : p.trends) {
        const std::string value = kValueColumns[t.column].name;
        items += "<li data-value=\"" + escape_html(value) + "\"><code>" + escape_html(value) + "</code>: " +
                 (t.frozen ? "frozen from " + std::to_string(t.frozen->lots) + " lots, " +
                                 std::to_string(t.frozen->subgroups) + " subgroups, " +
                                 std::to_string(t.frozen->values) + " values"
                           : std::string("the lot's own (no reference subgroup has two values)")) +
                 "</li>";
    }
    return "<p class=\"note\">Against " + escape_html(p.against->chosen) +
           ": the centre and limits of each X\u0304 and S chart are frozen from the reference lots' subgroups in "
           "place of this lot's own, where the reference has them:</p><ul class=\"frozen-basis\">" + items + "</ul>";
}

// The charts the verdict flags first, then the others, each in chart order.
page_panel charts_panel(const process_summary& p) {
    const std::size_t count = p.trends.size() * 2;
    std::vector<bool> flagged(count, false);
    // A finding whose chart number lies outside this page's charts is passed over here, though the
    // badge still counts it.
    for (const st::verdict_finding& f : p.verdict.findings)
        if (f.chart < count) flagged[f.chart] = true;
    std::size_t signals = 0, flagged_charts = 0;
    for (const trend& t : p.trends) signals += t.mean_signals.size() + t.sd_signals.size();
    std::string first, rest;
    for (std::size_t k = 0; k < p.trends.size(); ++k) {
        // Has to stay alive through the loop below, which holds pointers to its two members.
        const value_charts charts = charts_of(p, k);
        // 2k and 2k + 1 are the chart numbers that chart_name takes apart again; the mean has to
        // stay on the even one.
        for (const auto& [c, chart] : {std::pair{2 * k, &charts.mean}, std::pair{2 * k + 1, &charts.sd}}) {
            (flagged[c] ? first : rest) += chart_figure(p, c, *chart);
            // Adds 1 for a flagged chart and 0 otherwise. With two trends and chart 3 flagged,
            // first holds chart 3 and rest holds 0, 1 and 2 in that order.
            flagged_charts += flagged[c];
        }
    }
    std::string body = "<p class=\"note\">Per subgroup: the mean (X\u0304) and the standard deviation (S) of each key "
                       "value, the centre line, the 3\u03c3 limits (solid) and the lot-wide verdict's widened limits "
                       "(dashed). A point the verdict flags is a red dot (a drift's first and last point); a point of a "
                       "rule's signal, which the verdict does not take, an orange ring. Over " +
                       std::string(kPassedModules) +
                       "; the centre and limits as a Phase I study takes them, without the subgroups set aside.</p>";
    body += frozen_note(p);
    if (!p.charts_not_judged.empty())
        body += "<p class=\"note\"><strong>No chart can be judged:</strong> " + escape_html(p.charts_not_judged) +
                ". Nothing here joins the verdict.</p>";
    for (const trend& t : p.trends) {
        if (t.set_aside.empty()) continue;
        std::string aside;
        // The list is cut at the document's cap, and the text after the loop gives the number left
        // out, so the reader can tell that it is shortened.
        for (std::size_t k = 0; k < t.set_aside.size() && k < kDocumentCaps.subgroups; ++k) {
            const st::set_aside_subgroup& a = t.set_aside[k];
            aside += (aside.empty() ? "" : ", ") + p.plan.label(a.subgroup) +
                     (a.chart == st::chart_kind::mean ? " (X̄ z " : " (S z ") + num(a.z) + ")";
        }
        if (t.set_aside.size() > kDocumentCaps.subgroups)
            aside += " and " + std::to_string(t.set_aside.size() - kDocumentCaps.subgroups) + " more";
        body += "<p class=\"note\"><code>" + escape_html(kValueColumns[t.column].name) + "</code>: limits from " +
                std::to_string(p.plan.count - t.set_aside.size()) + " of " + std::to_string(p.plan.count) +
                " subgroups; set aside " + escape_html(aside) + ".</p>";
    }
    // Without a flagged chart there are no headings and the charts form a single grid.
    if (flagged_charts > 0)
        body += "<h3>Flagged by the verdict (" + std::to_string(flagged_charts) + ")</h3><div class=\"histograms\">" +
                first + "</div><h3>Not flagged (" + std::to_string(count - flagged_charts) + ")</h3>";
    body += "<div class=\"histograms\">" + rest + "</div>";
    // The badge turns bad on a verdict finding alone; rule signals without one leave it neutral,
    // and good means neither. A reason in charts_not_judged goes before all of these.
    const bool any = !p.verdict.findings.empty();
    return lot_panel("lot-control-charts", "Control charts",
                     !p.charts_not_judged.empty()
                         ? badge(tone::neutral, "not judged")
                         : badge(any ? tone::bad : signals ? tone::neutral : tone::good,
                                 std::to_string(p.verdict.findings.size()) + " findings, " + std::to_string(signals) +
                                     " signals"),
                     true, body, {verdict_topic::control_charts});
}

// Reads p.group_range without a check, so it must be called only when the range is set, as
// process_page_panels does.
page_panel groups_panel(const process_summary& p) {
    std::string body = "<p class=\"note\">Modules and yield over every module of the group; means and medians over " +
                       std::string(kPassedModules) + ".</p>";
    body += "<div class=\"table-scroll\"><table class=\"grid-table\" id=\"groups\"><thead><tr><th>key</th><th>modules</th><th>yield</th>";
    for (const trend& t : p.trends) body += "<th>" + escape_html(kValueColumns[t.column].name) + " mean / median</th>";
    body += "<th class=\"why\">named for</th></tr></thead><tbody>";
    std::size_t named = 0;
    // Counted over the whole list of groups and not in the loop below, so the badge stays right
    // when the table is cut short.
    for (const group_row& g : p.groups) named += !g.findings.empty();
    // shown_groups yields indices into p.groups, so the rows need not be the first groups of the
    // list.
    for (const std::size_t shown : shown_groups(p, kDocumentCaps.subgroups)) {
        const group_row& g = p.groups[shown];
        // The cast makes this a fractional division: 47 good of 50 modules shows 94 %. The group
        // must hold at least one module.
        body += "<tr><td><code>" + escape_html(g.key) + "</code></td>" + cell(std::to_string(g.modules)) +
                cell(num(100.0 * static_cast<double>(g.ok) / static_cast<double>(g.modules)) + " %");
        // Means and medians must run in the order of p.trends, which made the headings, and be
        // equally many, since one index reads both.
        for (std::size_t k = 0; k < g.means.size(); ++k) body += cell(opt(g.means[k]) + " / " + opt(g.medians[k]));
        std::string why;
        for (const std::string& f : g.findings) why += escape_html(f) + "<br>";
        body += "<td class=\"why\">" + why + "</td></tr>";
    }
    std::string more;
    if (p.groups.size() > kDocumentCaps.subgroups)
        more = "<p>And " + std::to_string(p.groups.size() - kDocumentCaps.subgroups) +
               " more groups; --figures-csv lists every group.</p>";
    return lot_panel("lot-groups",
                 "Groups by bytes " + std::to_string(p.group_range->first) + "\u2013" + std::to_string(p.group_range->last),
                     badge(named ? tone::bad : tone::good, std::to_string(named) + " named"), true,
                     body + "</tbody></table></div>" + more, {verdict_topic::groups});
}

// This lot's counts over the baseline's bins (bars) and the baseline's own (outline).
constexpr double kOverlayHeight = 220, kOverlayBottom = 36;

// Draws shares and not counts, so that lots of different size can be compared. It reads the first
// and last edge at once and so needs edges; baseline_panel calls it with at least two.
std::string overlay_svg(const std::string& name, const std::string& label, const value_change& v) {
    const std::vector<double>& e = v.before.edges;
    const std::vector<std::size_t>& before = v.before.counts;
    const std::vector<std::size_t>& now = v.here_on_baseline_edges.counts;
    double total_before = 0, total_now = 0, most = 0;
    for (const std::size_t c : before) total_before += static_cast<double>(c);
    for (const std::size_t c : now) total_now += static_cast<double>(c);
    // Values outside the baseline's bins belong to the lot's total although no bar shows them.
    // With 90 values in the bins and 10 outside, the bars add up to 0.9, so a lot that has moved
    // away shows as lower bars.
    total_now += static_cast<double>(v.here_on_baseline_edges.below + v.here_on_baseline_edges.above);
    for (std::size_t k = 0; k < before.size(); ++k) {
        // Both totals are tested before dividing, so an empty lot or an empty baseline does not
        // bring a NaN into the scale.
        if (total_before > 0) most = std::max(most, static_cast<double>(before[k]) / total_before);
        if (total_now > 0 && k < now.size()) most = std::max(most, static_cast<double>(now[k]) / total_now);
    }
    // When the edges coincide the axis is made one unit wide, as a scale without width could not
    // place anything.
    const double lo = e.front(), hi = e.back() > e.front() ? e.back() : e.front() + 1;
    // The y axis starts at zero and leaves a tenth above the tallest share: 0.4 gives a top of
    // 0.44. With no counts at all it runs to 1. The base line lies at 220 - 36 = 184.
    const linear_scale x{lo, hi, kLeft, kW - kRight}, y{0, most > 0 ? most * 1.1 : 1, kOverlayHeight - kOverlayBottom, kTop};
    std::string svg = open_svg(name, label, kOverlayHeight);
    // Bin k lies between edges k and k + 1, so there is one bin fewer than edges.
    for (std::size_t k = 0; k + 1 < e.size() && k < now.size(); ++k) {
        const double share = total_now > 0 ? static_cast<double>(now[k]) / total_now : 0;
        if (share == 0) continue;
        // One pixel is taken off the width to part neighbouring bars, with 0.5 px as the least so
        // that a very narrow bin still shows.
        svg += "<rect class=\"bar\" x=\"" + svg_number(x(e[k])) + "\" y=\"" + svg_number(y(share)) + "\" width=\"" +
               svg_number(std::max(0.5, x(e[k + 1]) - x(e[k]) - 1)) + "\" height=\"" +
               svg_number(kOverlayHeight - kOverlayBottom - y(share)) + "\" fill=\"#1f6feb\" fill-opacity=\".6\"/>";
    }
    std::vector<std::pair<double, double>> outline;
    // Two points at the same height per bin draw its flat top, and the polyline's joins make the
    // upright steps between bins. Empty bins are kept, unlike for the bars, so that the outline
    // falls to zero there.
    for (std::size_t k = 0; k + 1 < e.size() && k < before.size(); ++k) {
        const double share = total_before > 0 ? static_cast<double>(before[k]) / total_before : 0;
        outline.push_back({x(e[k]), y(share)});
        outline.push_back({x(e[k + 1]), y(share)});
    }
    svg += "<g class=\"baseline\">" + polyline(outline, "stroke=\"#1f2328\" stroke-width=\"1.5\"") + "</g>";
    svg += line(kLeft, kOverlayHeight - kOverlayBottom, kW - kRight, kOverlayHeight - kOverlayBottom, "stroke=\"#d0d7de\"");
    svg += svg_text(kLeft, kOverlayHeight - kOverlayBottom + 14, "start", num(lo)) + svg_text(kW - kRight, kOverlayHeight - kOverlayBottom + 14, "end", num(hi));
    svg += svg_text((kLeft + kW - kRight) / 2, kOverlayHeight - 6, "middle", escape_html(label));
    return svg + "</svg>";
}

// Reads p.baseline without a check, so the caller must have tested it.
page_panel baseline_panel(const process_summary& p) {
    const baseline_comparison& c = *p.baseline;
    std::string body = "<p>Against <code>" + name_html(c.lot.file) + "</code> (" + std::to_string(c.lot.images) +
                       " images): yield " + num(c.yield_now * 100) + " % against " + num(c.yield_before * 100) +
                       " % (" + num((c.yield_now - c.yield_before) * 100) + " points)" +
                       (c.yield ? ", p " + p_num(c.yield->p) : std::string()) + ". New failure kinds:";
    for (const std::string& k : c.new_failure_kinds) body += " <code>" + escape_html(k) + "</code>";
    body += std::string(c.new_failure_kinds.empty() ? " none" : "") + ". Golden points " +
            std::string(c.goldens_gone.empty() && c.goldens_new.empty() ? "unchanged" : "changed") +
            ". This lot's values over " + kPassedModules + ".</p><div class=\"table-scroll\"><table class=\"grid-table\" id=\"baseline-changes\"><thead><tr><th>value</th><th>mean</th><th>baseline</th><th>shift / "
            "baseline \u03c3</th><th>% of limit width</th><th>Welch p</th><th>\u03c3 ratio</th><th>F p</th><th class=\"why\">in the "
            "verdict</th></tr></thead><tbody>";
    std::string overlays = "<div class=\"histograms\">";
    std::size_t named = 0;
    for (const value_change& v : c.values) {
        std::string why;
        for (const std::string& f : v.findings) why += escape_html(f) + "<br>";
        // Counts findings, not values: a value with two findings adds 2 to the badge. New failure
        // kinds and changed golden points are told in the text above but do not enter this number.
        named += v.findings.size();
        // This lot's mean is worked out from the baseline's mean and the shift: 10 with a shift of
        // -0.2 shows 9.8.
        body += "<tr><td><code>" + escape_html(kValueColumns[v.column].name) + "</code></td>" +
                cell(num(v.before.overall.mean + v.shift)) + cell(num(v.before.overall.mean)) + cell(opt(v.shift_sigmas)) +
                cell(v.shift_width ? num(*v.shift_width * 100) : "\u2013") + cell(v.welch ? p_num(v.welch->p) : "\u2013") +
                cell(v.f ? num(v.f->ratio_of_sds) : "\u2013") + cell(v.f ? p_num(v.f->p) : "\u2013") + "<td class=\"why\">" + why +
                "</td></tr>";
        // Fewer than two edges make no bin, so the value keeps its table row but gets no drawing.
        if (v.before.edges.size() >= 2)
            overlays += "<figure>" +
                        overlay_svg(std::string("baseline-") + kValueColumns[v.column].name,
                                    std::string(kValueColumns[v.column].name) + ": this lot (bars) over the baseline (line)",
                                    v) +
                        "<figcaption>" + escape_html(kValueColumns[v.column].name) +
                        ": shares of each lot in the baseline's bins</figcaption></figure>";
    }
    return lot_panel("lot-baseline", "Against the baseline", badge(named ? tone::bad : tone::good, std::to_string(named) + " changes named"),
                     true, body + "</tbody></table></div>" + overlays + "</div>", {verdict_topic::baseline});
}

}  // namespace

// Capability and the control charts are always on the page. The other panels depend on optional
// parts of the summary, and these tests are what allows groups_panel and baseline_panel to read
// theirs unchecked.
std::vector<page_panel> process_page_panels(const process_summary& p) {
    std::vector<page_panel> out = {capability_panel(p), charts_panel(p)};
    if (p.group_range) out.push_back(groups_panel(p));
    if (p.baseline) out.push_back(baseline_panel(p));
    if (p.against) out.push_back(between_lot_panel(p));
    return out;
}

// Gives code outside this namespace the id that chart_figure writes on the figure, so both must
// keep going through chart_name for links to a chart to land.
std::string control_chart_id(const process_summary& p, std::size_t chart) { return chart_name(p, chart); }

}  // namespace tavik::otptool
