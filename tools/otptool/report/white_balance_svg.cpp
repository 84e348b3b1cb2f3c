// SPDX-License-Identifier: Apache-2.0
// The white-balance plane: r/g across, b/g up, with a legend underneath.
#include <algorithm>

#include "report_charts.h"
#include "svg_drawing.h"

namespace tavik::otptool {

namespace {

// Draws the module and the golden sample as two points on a plane, with the permitted range as a
// box around the golden one. white_balance_svg first derives a plane, one scale for each axis,
// from the box and the module; axes, limit_box and points then place everything through that
// plane, while legend uses fixed positions. SVG paints in document order, so the order of those
// calls puts the box over the grid and the markers over the box. The size and margins here are
// shared by all of these functions.
constexpr double kWidth = 440, kHeight = 356;
// These leave a plot from x 60 to 420 and y 20 to 284. The bottom margin is the largest because
// tick labels, the axis title and the legend are stacked in it.
constexpr double kLeft = 60, kRight = 20, kTop = 20, kBottom = 72;
constexpr double kPlotBottom = kHeight - kBottom;

// A point label is about 40 units wide; its middle keeps this far from the frame.
constexpr double kLabelHalfWidth = 24;
// Baselines above and below a point, clear of its marker (7 units from its centre).
constexpr double kAbove = -12, kBelow = 20;

// The x scale grows rightwards. The y scale has its target ends swapped, because SVG y grows
// downwards and a larger b/g must appear higher.
struct plane {
    linear_scale x, y;
};

std::string axes(const plane& p) {
    std::string svg;
    // Ticks cover the padded range, so one may lie outside the box and the points. Labels get four
    // decimals, while coordinates keep the default of one.
    for (const double t : nice_ticks(p.x.from_low, p.x.from_high, 5)) {
        const std::string at = svg_number(p.x(t));
        svg += "<line class=\"grid\" x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + svg_number(kTop) + "\" y2=\"" +
               svg_number(kPlotBottom) + "\"/>" + svg_text(p.x(t), kPlotBottom + 16, "middle", svg_number(t, 4));
    }
    for (const double t : nice_ticks(p.y.from_low, p.y.from_high, 5)) {
        const std::string at = svg_number(p.y(t));
        svg += "<line class=\"grid\" x1=\"" + svg_number(kLeft) + "\" x2=\"" + svg_number(kWidth - kRight) +
               "\" y1=\"" + at + "\" y2=\"" + at + "\"/>" + svg_text(kLeft - 6, p.y(t) + 4, "end", svg_number(t, 4));
    }
    svg += "<rect class=\"frame\" x=\"" + svg_number(kLeft) + "\" y=\"" + svg_number(kTop) + "\" width=\"" +
           svg_number(kWidth - kLeft - kRight) + "\" height=\"" + svg_number(kPlotBottom - kTop) + "\"/>";
    svg += svg_text((kLeft + kWidth - kRight) / 2, kPlotBottom + 34, "middle", "r/g");
    // The rotation turns about the text's own anchor, (14, 152) with the present margins, so the
    // title stays put and just reads upwards.
    svg += "<text x=\"14\" y=\"" + svg_number((kTop + kPlotBottom) / 2) +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " + svg_number((kTop + kPlotBottom) / 2) +
           ")\">b/g</text>";
    return svg;
}

std::string limit_box(const plane& p, const white_balance_points& w) {
    const double x0 = p.x(w.golden_rg * (1 - w.limit)), x1 = p.x(w.golden_rg * (1 + w.limit));
    const double y0 = p.y(w.golden_bg * (1 - w.limit)), y1 = p.y(w.golden_bg * (1 + w.limit));
    // An SVG rect needs its top left corner and sizes that are not negative. Since the y scale is
    // flipped, y1 lies above y0, hence the minimum and the absolute difference.
    return "<rect class=\"limit-box\" x=\"" + svg_number(std::min(x0, x1)) + "\" y=\"" + svg_number(std::min(y0, y1)) +
           "\" width=\"" + svg_number(std::abs(x1 - x0)) + "\" height=\"" + svg_number(std::abs(y1 - y0)) +
           "\"><title>limit: r/g and b/g within " + svg_number(100 * w.limit, 1) + "% of golden</title></rect>";
}

// The path starts at the top corner, 7 units above the centre, and runs right, bottom, left. The
// element is left open so that a caller can put a <title> inside; each caller must add the closing
// </path>.
std::string diamond(double x, double y, const char* css) {
    return "<path class=\"" + std::string(css) + "\" d=\"M" + svg_number(x) + " " + svg_number(y - 7) +
           " l7 7 l-7 7 l-7 -7 z\">";
}

// The higher point's label goes above it and the lower point's below it, so
// that the two labels are apart and off both markers however close the
// points are; on one height the module's goes above.
std::string point_labels(double gx, double gy, double mx, double my) {
    // A smaller y is higher on the drawing, so this is true when the module is above the golden
    // point or level with it.
    const bool module_above = my <= gy;
    const auto label = [](double x, double y, const char* text, const char* css) {
        // Only the x position is clamped, to 84 through 396, so a label near a side edge shifts
        // inwards while its marker stays at the true value.
        return svg_text(std::clamp(x, kLeft + kLabelHalfWidth, kWidth - kRight - kLabelHalfWidth), y, "middle", text,
                        css);
    };
    return label(mx, my + (module_above ? kAbove : kBelow), "module", "point-label module-label") +
           label(gx, gy + (module_above ? kBelow : kAbove), "golden", "point-label golden-label");
}

std::string points(const plane& p, const white_balance_points& w) {
    const double gx = p.x(w.golden_rg), gy = p.y(w.golden_bg), mx = p.x(w.module_rg), my = p.y(w.module_bg);
    // The connecting line is written first so that both markers cover its ends. The titles carry
    // six decimals because the one-decimal coordinates are too coarse to read a ratio from.
    return "<line class=\"offset\" x1=\"" + svg_number(gx) + "\" y1=\"" + svg_number(gy) + "\" x2=\"" + svg_number(mx) +
           "\" y2=\"" + svg_number(my) + "\"/>" + diamond(gx, gy, "golden") + "<title>golden r/g " +
           svg_number(w.golden_rg, 6) + ", b/g " + svg_number(w.golden_bg, 6) + "</title></path>" +
           "<circle class=\"module\" cx=\"" + svg_number(mx) + "\" cy=\"" + svg_number(my) +
           "\" r=\"5.5\"><title>module r/g " + svg_number(w.module_rg, 6) + ", b/g " + svg_number(w.module_bg, 6) +
           "</title></circle>" + point_labels(gx, gy, mx, my);
}

std::string legend(const white_balance_points& w) {
    // The baseline is 344, below the axis title at 318. Marker centres sit 4 units higher to line
    // up with the middle of the text.
    constexpr double y = kHeight - 12;
    return "<g class=\"chart-legend\"><circle class=\"swatch module\" cx=\"" + svg_number(kLeft + 6) + "\" cy=\"" +
           svg_number(y - 4) + "\" r=\"5.5\"/>" + svg_text(kLeft + 16, y, "start", "module") +
           diamond(kLeft + 96, y - 4, "swatch golden") + "</path>" + svg_text(kLeft + 108, y, "start", "golden") +
           "<rect class=\"swatch limit-box\" x=\"" + svg_number(kLeft + 180) + "\" y=\"" + svg_number(y - 11) +
           "\" width=\"18\" height=\"14\"/>" +
           svg_text(kLeft + 204, y, "start", "golden limit \u00b1" + svg_number(100 * w.limit, 1) + "%") + "</g>";
}

}  // namespace

std::string white_balance_svg(const white_balance_points& w) {
    // Taking the module into the range keeps it in view even far beyond the limit. With golden
    // 0.5, limit 0.1 and module 0.6 the range is 0.45 to 0.6, and the 12% padding widens it to
    // 0.432 through 0.618.
    const double box[] = {w.golden_rg * (1 - w.limit), w.golden_rg * (1 + w.limit), w.module_rg};
    const double boy[] = {w.golden_bg * (1 - w.limit), w.golden_bg * (1 + w.limit), w.module_bg};
    // minmax_element returns pointers into the arrays, so the arrays have to stay in scope until
    // the scales are built.
    const auto [xl, xh] = std::minmax_element(std::begin(box), std::end(box));
    const auto [yl, yh] = std::minmax_element(std::begin(boy), std::end(boy));
    const plane p{padded_scale(*xl, *xh, 0.12, kLeft, kWidth - kRight), padded_scale(*yl, *yh, 0.12, kPlotBottom, kTop)};
    return "<svg class=\"plane\" role=\"img\" aria-label=\"white balance, module against golden\" width=\"" +
           svg_number(kWidth) + "\" height=\"" + svg_number(kHeight) + "\" viewBox=\"0 0 " + svg_number(kWidth) + " " +
           svg_number(kHeight) + "\">" + axes(p) + limit_box(p, w) + points(p, w) + legend(w) + "</svg>";
}

}  // namespace tavik::otptool
