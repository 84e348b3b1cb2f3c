// SPDX-License-Identifier: Apache-2.0
// The trend's page: the lot means with their limits, the EWMA and the CUSUM
// as charts, and every lot's figures as a table, all from the trend's JSON
// document. The page holds its style itself and opens offline.
#include <algorithm>
#include <cmath>

#include "html_text.h"
#include "svg_drawing.h"
#include "trend.h"

namespace tavik::otptool::history {

namespace {

// The chart's drawing area in viewBox units. The margins leave a plot from x 70 to 880 and y 16 to
// 226; the left one is widest because it holds the tick labels.
constexpr double kWidth = 900, kHeight = 260, kLeft = 70, kRight = 20, kTop = 16, kBottom = 34;

// One document value as HTML text. Strings are escaped here, so a caller puts the result straight
// into the markup. Integers are tested before the general number case, which keeps counts out of
// the %g format, where 1234567 with 6 digits would become 1.23457e+06.
std::string cell(const json& v, int digits = 6) {
    if (v.is_null()) return "\u2013";
    if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
    if (v.is_string()) return escape_html(v.get<std::string>());
    if (v.is_number_integer()) return integer_text(v.get<long long>());
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, v.get<double>());
    return text;
}

// One line of a chart. `key` is also the name shown in each point's tooltip, and `css` must match
// the class selectors in kStyle, or the line has no stroke.
struct series {
    const char* key;  // the lot entries' member
    const char* css;
};
// A horizontal limit line. It takes part in the chart's range, so it is in view even when all
// points lie far from it.
struct level {
    double value;
    const char* label;
};

// One chart over the lots: a polyline per series (broken where a lot has no
// value), points, horizontal lines at the levels, reference lots shaded.
std::string chart(const json& lots, const std::vector<series>& lines, const std::vector<level>& levels,
                  const char* id, const char* title) {
    // The range starts inverted, so the first number replaces both ends. It is still infinite
    // afterwards only if there is neither a number in any series nor a level.
    double low = INFINITY, high = -INFINITY;
    for (const json& e : lots)
        for (const series& s : lines)
            if (e.at(s.key).is_number()) {
                low = std::min(low, e.at(s.key).get<double>());
                high = std::max(high, e.at(s.key).get<double>());
            }
    for (const level& l : levels) {
        low = std::min(low, l.value);
        high = std::max(high, l.value);
    }
    // `id` and `title` go into the markup as they are, so they must be valid HTML already; the
    // callers pass literals.
    std::string out = "<figure data-chart=\"" + std::string(id) + "\"><figcaption>" + title + "</figcaption>";
    // Stops before a scale is built from infinite ends. A chart with levels but no points passes
    // this test and shows its limits alone.
    if (!std::isfinite(low)) return out + "<p>no points</p></figure>";
    const std::size_t n = lots.size();
    // Lots are spaced evenly by their index, not by date. The index range is at least 0 to 1, so a
    // single lot does not give a scale of zero width; five lots use 0 to 4.
    const linear_scale x{0, static_cast<double>(std::max<std::size_t>(n, 2) - 1), kLeft, kWidth - kRight};
    // The low end maps to the bottom edge, 226, and the high end to the top, 16, because y grows
    // downwards in SVG.
    const linear_scale y = padded_scale(low, high, 0.08, kHeight - kBottom, kTop);
    out += "<svg viewBox=\"0 0 " + svg_number(kWidth) + " " + svg_number(kHeight) +
           "\" role=\"img\" preserveAspectRatio=\"xMidYMid meet\">";
    // SVG paints in document order, so the shading comes first and the lines and points lie on top
    // of it. Each band is 8 wide and starts 4 to the left, which centres it on its lot.
    for (std::size_t i = 0; i < n; ++i)
        if (lots[i].at("in_reference").get<bool>())
            out += "<rect class=\"reference\" x=\"" + svg_number(x(static_cast<double>(i)) - 4) + "\" y=\"" +
                   svg_number(kTop) + "\" width=\"8\" height=\"" + svg_number(kHeight - kTop - kBottom) + "\"/>";
    // Ticks are taken over the scale's own range, not over low to high, so they match what the
    // axis really spans.
    for (const double t : nice_ticks(y.from_low, y.from_high, 5))
        out += svg_text(kLeft - 6, y(t) + 4, "end", escape_html(cell(json(t), 5)), "tick");
    for (const level& l : levels)
        out += "<line class=\"limit\" x1=\"" + svg_number(kLeft) + "\" x2=\"" + svg_number(kWidth - kRight) +
               "\" y1=\"" + svg_number(y(l.value), 2) + "\" y2=\"" + svg_number(y(l.value), 2) + "\"/>" +
               svg_text(kWidth - kRight, y(l.value) - 3, "end", l.label, "limit-label");
    for (const series& s : lines) {
        std::string path;
        // Whether the previous lot had a value. A gap clears it, and the next value then starts a
        // new stretch with M instead of L: values at lots 0, 1 and 3 give "M L M", with no line
        // drawn across lot 2.
        bool open = false;
        for (std::size_t i = 0; i < n; ++i) {
            const json& v = lots[i].at(s.key);
            if (!v.is_number()) {
                open = false;
                continue;
            }
            path += std::string(open ? " L" : " M") + svg_number(x(static_cast<double>(i)), 2) + " " +
                    svg_number(y(v.get<double>()), 2);
            open = true;
        }
        if (!path.empty()) out += "<path class=\"" + std::string(s.css) + "\" d=\"" + path + "\"/>";
        out += "<g class=\"points " + std::string(s.css) + "\">";
        // The circles are needed beside the path: a lot with gaps on both sides is a lone M there,
        // which draws nothing. The title element gives the lot's name and figure as a tooltip.
        for (std::size_t i = 0; i < n; ++i)
            if (lots[i].at(s.key).is_number())
                out += "<circle cx=\"" + svg_number(x(static_cast<double>(i)), 2) + "\" cy=\"" +
                       svg_number(y(lots[i].at(s.key).get<double>()), 2) + "\" r=\"3\"><title>" +
                       escape_html(lots[i].at("name").get<std::string>()) + " " + s.key + " " +
                       cell(lots[i].at(s.key)) + "</title></circle>";
        out += "</g>";
    }
    return out + "</svg></figure>";
}

// The selectors repeat the class names that chart() and trend_page() write, so a renamed class
// must be changed in both places. Paths need fill:none, since SVG would otherwise fill the area
// under a polyline with black.
constexpr const char* kStyle =
    "body{font:15px/1.4 system-ui,sans-serif;margin:0 auto;max-width:1280px;padding:12px;color:#1c1c1c}"
    "h1{font-size:1.3em}figure{margin:12px 0}figcaption{font-weight:600}svg{width:100%;height:auto;display:block}"
    ".reference{fill:#e4ecf7}.limit{stroke:#b00020;stroke-dasharray:5 4}.limit-label{font-size:11px;fill:#b00020}"
    ".tick{font-size:11px;fill:#444}path{fill:none;stroke-width:1.6}path.mean,path.ewma{stroke:#1f5fa8}"
    "path.cusum_upper{stroke:#8a3ffc}path.cusum_lower{stroke:#198038}.points.mean circle,.points.ewma circle{fill:#1f5fa8}"
    ".points.cusum_upper circle{fill:#8a3ffc}.points.cusum_lower circle{fill:#198038}"
    ".table{overflow-x:auto}table{border-collapse:collapse;font-size:13px}th,td{padding:3px 8px;border-bottom:1px solid "
    "#ddd;text-align:right;white-space:nowrap}th:first-child,td:first-child{text-align:left}tr.in-reference{background:#e4ecf7}"
    "dl{display:grid;grid-template-columns:max-content 1fr;gap:2px 12px}dt{font-weight:600}dd{margin:0}";

}  // namespace

// Builds the page in one string from top to bottom: the summary list, the three charts, then the
// table. Text from the document is escaped on its way in, either directly or by cell().
std::string trend_page(const json& t) {
    // Escaped once here, because it is used in both the title and the heading.
    const std::string value = escape_html(t.at("value").get<std::string>());
    const json& lots = t.at("lots");
    const json& l = t.at("limits");
    std::string out = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                      "content=\"width=device-width, initial-scale=1\"><title>Trend of " +
                      value + "</title><style>" + kStyle + "</style></head><body><h1>Trend of " + value + " over " +
                      std::to_string(lots.size()) + " lots</h1><dl>";
    out += "<dt>Lot means over</dt><dd>" + escape_html(t.at("over").get<std::string>()) + "</dd>";
    out += "<dt>Reference</dt><dd>" +
           (t.at("reference").is_null()
                ? std::string("none")
                : escape_html(t.at("reference").at("chosen").get<std::string>()) + ", " +
                      std::to_string(t.at("reference").at("lots").size()) + " lots (shaded)") +
           "</dd>";
    if (!t.at("not_judged").is_null())
        out += "<dt>EWMA and CUSUM</dt><dd>not judged: " + escape_html(t.at("not_judged").get<std::string>()) + "</dd>";
    if (!l.is_null())
        out += "<dt>Reference mean</dt><dd>" + cell(l.at("reference_mean")) + " (between-lot sd " +
               cell(l.at("reference_sd")) + ", " + cell(l.at("reference_lots")) + " lots)</dd><dt>EWMA</dt><dd>lambda " +
               cell(l.at("ewma_lambda")) + ", limits " + cell(l.at("ewma_lower")) + " to " + cell(l.at("ewma_upper")) +
               "</dd><dt>CUSUM</dt><dd>k " + cell(l.at("cusum_k")) + ", h " + cell(l.at("cusum_h")) + "</dd>";
    out += "</dl>";
    // These stay empty when the document has no limits; the charts then show their points without
    // limit lines.
    std::vector<level> mean_levels, ewma_levels, cusum_levels;
    if (!l.is_null()) {
        mean_levels = {{l.at("mean_lower").get<double>(), "lower"}, {l.at("mean_upper").get<double>(), "upper"}};
        ewma_levels = {{l.at("ewma_lower").get<double>(), "lower"}, {l.at("ewma_upper").get<double>(), "upper"}};
        cusum_levels = {{l.at("cusum_h").get<double>(), "h"}};
    }
    out += chart(lots, {{"mean", "mean"}}, mean_levels, "mean", "Lot mean");
    out += chart(lots, {{"ewma", "ewma"}}, ewma_levels, "ewma", "EWMA of the lot means");
    // Both sums share one chart and one scale, and the single level h serves for the two of them.
    out += chart(lots, {{"cusum_upper", "cusum_upper"}, {"cusum_lower", "cusum_lower"}}, cusum_levels, "cusum",
                 "CUSUM of the lot means, upper and lower (in between-lot sd)");
    // The column order of the table. Each name is both the heading and the key read from every
    // entry with at(), so a new column needs a member of that name in every entry value_trend()
    // writes.
    static constexpr const char* kColumns[] = {"name", "judged_at", "disposition", "verdict", "in_reference", "modules",
                                               "mean", "cpk", "yield", "ewma", "cusum_upper", "cusum_lower", "signal"};
    out += "<div class=\"table\"><table><thead><tr>";
    for (const char* c : kColumns) out += std::string("<th>") + c + "</th>";
    out += "</tr></thead><tbody>";
    for (const json& e : lots) {
        out += e.at("in_reference").get<bool>() ? "<tr class=\"in-reference\">" : "<tr>";
        // cell() shows the yield as the plain fraction, 0.975, unlike the text output, and an
        // uncharted lot's signal as a dash where a charted lot without a signal has an empty cell.
        for (const char* c : kColumns) out += "<td>" + cell(e.at(c)) + "</td>";
        out += "</tr>";
    }
    return out + "</tbody></table></div></body></html>\n";
}

}  // namespace tavik::otptool::history
