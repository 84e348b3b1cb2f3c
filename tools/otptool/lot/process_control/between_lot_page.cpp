// SPDX-License-Identifier: Apache-2.0
// The lot page against the history (lot --against): per key value the
// between-lot EWMA and CUSUM charts, one point per lot recorded after the
// reference and this lot last, from the figures the JSON summary carries
// (trends[].between_lots).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "figure_text.h"
#include "html_text.h"
#include "lot_values.h"
#include "page_panel.h"
#include "process_control.h"
#include "report_panels.h"
#include "svg_drawing.h"

namespace tavik::otptool {

namespace st = statistics;

namespace {

// Draws a page panel from the between-lot results that judge_between_lots leaves in each trend, so
// it has to run after that step. between_lot_panel goes through the trends, value_figures unpacks
// a trend's points into parallel lists of values and signal flags, and lot_chart_svg turns those
// into an EWMA and a CUSUM drawing. No point is judged here: the flags come with the points. These
// constants leave a plot area from x 64 to 428 and y 14 to 170.
constexpr double kW = 440, kH = 200, kLeft = 64, kRight = 12, kTop = 14, kBottom = 30;

// Six significant digits for reading; the data attributes below carry 17, enough to restore a
// double exactly.
std::string num(double v) { return escape_html(significant(v, 6)); }

// One series of the chart: a point per lot, the lot's name in its title.
struct series {
    const char* css;
    const char* colour;
    // Shares its index with the lots and signals given to lot_chart_svg, which must be at least as
    // long: they are read at i without a bounds check.
    std::vector<double> values;
};

// A chart of one point per lot, its limits drawn as horizontal lines
// (dashed: the limits; solid: the centre), this lot's point ringed.
std::string lot_chart_svg(const std::string& name, const std::string& label, const std::vector<series>& lines,
                          double centre, double lower, double upper, const std::vector<std::string>& lots,
                          const std::vector<bool>& signals) {
    // Starting from the centre and limits keeps all three lines in the plot even when every point
    // lies well inside them; the points can then only widen the range.
    double low = std::min({centre, lower, upper}), high = std::max({centre, lower, upper});
    for (const series& s : lines)
        for (const double v : s.values) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    // The bottom pixel, 170, comes before the top one, 14, because SVG's y grows downward and
    // larger values are to stand higher.
    const linear_scale y = padded_scale(low, high, 0.05, kH - kBottom, kTop);
    const std::size_t n = lots.size();
    // Spreads the lots evenly over the 364 pixels of plot width: three lots fall at 64, 246 and
    // 428. A single lot goes to the middle, 246, since i / (n - 1) would be 0 / 0.
    const auto x = [&](std::size_t i) {
        return kLeft + (kW - kLeft - kRight) * (n <= 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(n - 1));
    };
    std::string svg = "<svg class=\"lot-chart between-lot-chart\" data-chart=\"" + escape_html(name) +
                      "\" data-centre=\"" + escape_html(significant(centre, 17)) + "\" data-lower=\"" +
                      escape_html(significant(lower, 17)) + "\" data-upper=\"" + escape_html(significant(upper, 17)) +
                      "\" role=\"img\" aria-label=\"" + escape_html(label) + "\" width=\"" + svg_number(kW) +
                      "\" height=\"" + svg_number(kH) + "\" viewBox=\"0 0 " + svg_number(kW) + " " + svg_number(kH) +
                      "\">";
    svg += "<rect x=\"" + svg_number(kLeft) + "\" y=\"" + svg_number(kTop) + "\" width=\"" +
           svg_number(kW - kLeft - kRight) + "\" height=\"" + svg_number(kH - kBottom - kTop) +
           "\" fill=\"none\" stroke=\"#d0d7de\"/>";
    for (const double t : nice_ticks(y.from_low, y.from_high, 4))
        svg += svg_text(kLeft - 5, y(t) + 4, "end", escape_html(significant(t, 6)));
    // Both ends share one y, so the line is level. paint goes in as raw attributes, unescaped, so
    // pass it literals and not data.
    const auto level = [&](const char* css, double v, const char* paint) {
        return "<line class=\"" + std::string(css) + "\" x1=\"" + svg_number(kLeft) + "\" x2=\"" +
               svg_number(kW - kRight) + "\" y1=\"" + svg_number(y(v)) + "\" y2=\"" + svg_number(y(v)) + "\" " + paint +
               "/>";
    };
    svg += level("centre", centre, "stroke=\"#1f2328\" stroke-width=\"1\"");
    svg += level("lower-limit", lower, "stroke=\"#cf222e\" stroke-width=\"1\" stroke-dasharray=\"4 3\"");
    svg += level("upper-limit", upper, "stroke=\"#cf222e\" stroke-width=\"1\" stroke-dasharray=\"4 3\"");
    for (const series& s : lines) {
        // A single point has nothing to join and is drawn as a circle alone. The circles come
        // after the line so that they lie on top, the white fill of the ringed one covering the
        // line's end.
        if (s.values.size() >= 2) {
            std::string pts;
            for (std::size_t i = 0; i < s.values.size(); ++i) pts += svg_number(x(i)) + "," + svg_number(y(s.values[i])) + " ";
            svg += "<polyline fill=\"none\" points=\"" + pts + "\" stroke=\"" + s.colour + "\" stroke-width=\"1.5\"/>";
        }
        for (std::size_t i = 0; i < s.values.size(); ++i) {
            const bool last = i + 1 == s.values.size();
            const std::string paint = last ? std::string("r=\"5\" fill=\"#fff\" stroke=\"") + s.colour + "\" stroke-width=\"2.5\""
                                           : std::string("r=\"3\" fill=\"") + (signals[i] ? "#cf222e" : s.colour) + "\"";
            svg += "<circle class=\"" + std::string(s.css) + (last ? " this-lot" : "") + (signals[i] ? " signal" : "") +
                   "\" data-lot=\"" + escape_html(lots[i]) + "\" data-value=\"" +
                   escape_html(significant(s.values[i], 17)) + "\" cx=\"" + svg_number(x(i)) + "\" cy=\"" +
                   svg_number(y(s.values[i])) + "\" " + paint + "><title>" + escape_html(lots[i]) + ": " +
                   num(s.values[i]) + "</title></circle>";
        }
    }
    svg += svg_text((kLeft + kW - kRight) / 2, kH - 8, "middle", "lots after the reference, this one last", "axis-title");
    return svg + "</svg>";
}

// The lots the points stand for, as the JSON names them: the lots recorded
// after the reference, then this lot (not yet named).
std::vector<std::string> point_lots(const between_lot_trend& b, const phase_two_reference& against) {
    std::vector<std::string> lots;
    for (std::size_t i = 0; i < b.points.size(); ++i) {
        // Names are matched by position, which holds when there is one point per later lot plus
        // this one. With three later lots, four points take the three names and then "this lot";
        // with three points the position no longer tells which lot is absent, so the first two get
        // an empty name rather than a wrong one.
        const bool named = b.points.size() == against.later_lots.size() + 1 && i < against.later_lots.size();
        lots.push_back(named ? against.later_lots[i] : i + 1 == b.points.size() ? "this lot" : "");
    }
    return lots;
}

std::string value_figures(const trend& t, const phase_two_reference& against) {
    const std::string value = kValueColumns[t.column].name;
    const between_lot_trend& b = t.between;
    if (!b.reference)
        return "<p class=\"note between-lot-not-judged\" data-value=\"" + escape_html(value) + "\"><code>" +
               escape_html(value) + "</code>: not judged between lots: " + escape_html(b.not_judged) + ".</p>";
    // Worked out by the same function from the same reference as in judge_between_lots, so the
    // lines drawn agree with the limits quoted in its checks.
    const st::between_lot_limits limits = st::between_lot_limits_of(*b.reference);
    const std::vector<std::string> lots = point_lots(b, against);
    series ewma{"ewma", "#1f6feb", {}}, upper{"cusum-upper", "#1f6feb", {}}, lower{"cusum-lower", "#8250df", {}};
    std::vector<bool> ewma_signal, cusum_signal;
    for (const st::between_lot_point& p : b.points) {
        ewma.values.push_back(p.ewma);
        upper.values.push_back(p.cusum_upper);
        // C⁻ drawn below zero, against −h.
        lower.values.push_back(-p.cusum_lower);
        ewma_signal.push_back(p.ewma_signal);
        cusum_signal.push_back(p.cusum_signal);
    }
    const st::between_lot_point& last = b.points.back();
    const std::string caption = "μ₀ " + num(b.reference->mean) + ", σ " + num(b.reference->sd) + " of " +
                                std::to_string(b.reference->lots) + " reference lot means; this lot's mean " +
                                num(last.mean) + " (z " + num(last.z) + ")";
    // Two drawings because the scales differ: the EWMA is in the value's own unit around the
    // reference mean, the CUSUM in σ around 0 with limits at −h and h. The suffixes :ewma and
    // :cusum are also those judge_between_lots gives its flagged checks.
    return "<figure class=\"between-lot\" data-value=\"" + escape_html(value) + "\">" +
           lot_chart_svg(value + ":ewma", value + " EWMA of the lot means", {ewma}, b.reference->mean,
                         limits.ewma_lower, limits.ewma_upper, lots, ewma_signal) +
           lot_chart_svg(value + ":cusum", value + " CUSUM of the lot means", {upper, lower}, 0, -limits.cusum_h,
                         limits.cusum_h, lots, cusum_signal) +
           "<figcaption><strong><code>" + escape_html(value) + "</code></strong>: EWMA (λ " + num(st::kLotEwma.lambda) +
           ", limits " + num(limits.ewma_lower) + " to " + num(limits.ewma_upper) + ") and CUSUM (k " +
           num(st::kLotCusum.k) + ", h " + num(limits.cusum_h) + ", C⁺ above and C⁻ below zero, in σ); " +
           escape_html(caption) + (last.ewma_signal || last.cusum_signal
                                       ? "; <span class=\"chart-verdict flag\">this lot signals</span>"
                                       : "; <span class=\"chart-verdict pass\">no signal at this lot</span>") +
           "</figcaption></figure>";
}

}  // namespace

// Needs p.against to be set: it is dereferenced without a test, here and for each trend.
page_panel between_lot_panel(const process_summary& p) {
    std::size_t signals = 0;
    std::string figures;
    for (const trend& t : p.trends) {
        figures += value_figures(t, *p.against);
        // Adds one for a key value whose last point signals on either chart, so a value signalling
        // on both counts once and a signal at an earlier lot adds nothing.
        if (!t.between.points.empty()) signals += t.between.points.back().ewma_signal || t.between.points.back().cusum_signal;
    }
    const std::string body = "<p class=\"note\">Against " + escape_html(p.against->chosen) +
                             ": each key value's lot mean over the modules whose section passed, one point per lot "
                             "recorded after the reference, this lot last (ringed); the limits from the spread of "
                             "the reference lots' means. A red point signals.</p><div class=\"histograms\">" +
                             figures + "</div>";
    return lot_panel("lot-between-lots", "Between lots", badge(signals ? tone::bad : tone::good,
                                                                std::to_string(signals) + " signals at this lot"),
                     true, body, {verdict_topic::control_charts});
}

}  // namespace tavik::otptool
