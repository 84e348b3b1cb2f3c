// The white-balance plane: r/g across, b/g up.
#include <algorithm>

#include "report_charts.h"
#include "svg_drawing.h"

namespace tavik::otptool {

namespace {

constexpr double kWidth = 440, kHeight = 330;
// The margins around the plot area leave room for the tick labels and axis titles.
constexpr double kLeft = 60, kRight = 20, kTop = 20, kBottom = 46;

// Maps r/g and b/g to drawing coordinates. The y scale runs from the bottom edge to the top one,
// because SVG counts y downwards.
struct plane {
    linear_scale x, y;
};

std::string axes(const plane& p) {
    std::string svg;
    for (const double t : nice_ticks(p.x.from_low, p.x.from_high, 5)) {
        const std::string at = svg_number(p.x(t));
        svg += "<line class=\"grid\" x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + svg_number(kTop) + "\" y2=\"" +
               svg_number(kHeight - kBottom) + "\"/>" +
               svg_text(p.x(t), kHeight - kBottom + 16, "middle", svg_number(t, 4));
    }
    for (const double t : nice_ticks(p.y.from_low, p.y.from_high, 5)) {
        const std::string at = svg_number(p.y(t));
        // The y of a text is its baseline, so 4 units down centres the label on its grid line.
        svg += "<line class=\"grid\" x1=\"" + svg_number(kLeft) + "\" x2=\"" + svg_number(kWidth - kRight) +
               "\" y1=\"" + at + "\" y2=\"" + at + "\"/>" + svg_text(kLeft - 6, p.y(t) + 4, "end", svg_number(t, 4));
    }
    svg += "<rect class=\"frame\" x=\"" + svg_number(kLeft) + "\" y=\"" + svg_number(kTop) + "\" width=\"" +
           svg_number(kWidth - kLeft - kRight) + "\" height=\"" + svg_number(kHeight - kTop - kBottom) + "\"/>";
    svg += svg_text((kLeft + kWidth - kRight) / 2, kHeight - 8, "middle", "r/g");
    // Rotated about its own anchor, so the title turns in place and reads upwards.
    svg += "<text x=\"14\" y=\"" + svg_number((kTop + kHeight - kBottom) / 2) +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " + svg_number((kTop + kHeight - kBottom) / 2) +
           ")\">b/g</text>";
    return svg;
}

// The limit is a fraction of the golden value on each axis: golden r/g 0.5 with limit 0.05 spans
// 0.475 to 0.525.
std::string limit_box(const plane& p, const white_balance_points& w) {
    const double x0 = p.x(w.golden_rg * (1 - w.limit)), x1 = p.x(w.golden_rg * (1 + w.limit));
    const double y0 = p.y(w.golden_bg * (1 - w.limit)), y1 = p.y(w.golden_bg * (1 + w.limit));
    // The larger b/g has the smaller y, so the corners are sorted and the differences made
    // absolute; a rect takes its top left corner and no negative size.
    return "<rect class=\"limit-box\" x=\"" + svg_number(std::min(x0, x1)) + "\" y=\"" + svg_number(std::min(y0, y1)) +
           "\" width=\"" + svg_number(std::abs(x1 - x0)) + "\" height=\"" + svg_number(std::abs(y1 - y0)) +
           "\"><title>limit: r/g and b/g within " + svg_number(100 * w.limit, 1) + "% of golden</title></rect>" +
           svg_text(std::max(x0, x1) - 4, std::min(y0, y1) + 14, "end", "\u00b1" + svg_number(100 * w.limit, 1) + "%",
                    "limit-label");
}

// A point's label sits on the side of the point away from the nearer edge.
std::string point_label(double x, double y, const char* label) {
    // The middle of the plot area is x = 240. A point at 300 gets text ending at 291, and one at
    // 100 gets text starting at 109.
    const bool right_half = x > (kLeft + kWidth - kRight) / 2;
    return svg_text(right_half ? x - 9 : x + 9, y, right_half ? "end" : "start", label, "point-label");
}

// Draws the offset line first, so both markers cover its ends. The golden diamond starts 7 units
// above its centre and goes round by relative steps. Its label goes below the point and the
// module's above, which keeps them apart when the two points nearly coincide.
std::string points(const plane& p, const white_balance_points& w) {
    const double gx = p.x(w.golden_rg), gy = p.y(w.golden_bg), mx = p.x(w.module_rg), my = p.y(w.module_bg);
    return "<line class=\"offset\" x1=\"" + svg_number(gx) + "\" y1=\"" + svg_number(gy) + "\" x2=\"" + svg_number(mx) +
           "\" y2=\"" + svg_number(my) + "\"/>" + "<path class=\"golden\" d=\"M" + svg_number(gx) + " " +
           svg_number(gy - 7) + " l7 7 l-7 7 l-7 -7 z\"><title>golden r/g " + svg_number(w.golden_rg, 6) + ", b/g " +
           svg_number(w.golden_bg, 6) + "</title></path>" + point_label(gx, gy + 16, "golden") +
           "<circle class=\"module\" cx=\"" + svg_number(mx) + "\" cy=\"" + svg_number(my) +
           "\" r=\"5.5\"><title>module r/g " + svg_number(w.module_rg, 6) + ", b/g " + svg_number(w.module_bg, 6) +
           "</title></circle>" + point_label(mx, my - 9, "module");
}

}  // namespace

// Fits the scales to both the limit box and the module point, so a module far outside the limits
// still shows. With golden r/g 0.5, limit 0.05 and module 0.6, x covers 0.475 to 0.6 before
// padding.
std::string white_balance_svg(const white_balance_points& w) {
    const double box[] = {w.golden_rg * (1 - w.limit), w.golden_rg * (1 + w.limit), w.module_rg};
    const double boy[] = {w.golden_bg * (1 - w.limit), w.golden_bg * (1 + w.limit), w.module_bg};
    const auto [xl, xh] = std::minmax_element(std::begin(box), std::end(box));
    const auto [yl, yh] = std::minmax_element(std::begin(boy), std::end(boy));
    // The y range is given bottom first, which makes b/g grow upwards.
    const plane p{padded_scale(*xl, *xh, 0.12, kLeft, kWidth - kRight),
                  padded_scale(*yl, *yh, 0.12, kHeight - kBottom, kTop)};
    // SVG paints in document order: the grid lies lowest, then the limit box, with the points on
    // top.
    return "<svg class=\"plane\" role=\"img\" aria-label=\"white balance, module against golden\" width=\"" +
           svg_number(kWidth) + "\" height=\"" + svg_number(kHeight) + "\" viewBox=\"0 0 " + svg_number(kWidth) + " " +
           svg_number(kHeight) + "\">" + axes(p) + limit_box(p, w) + points(p, w) + "</svg>";
}

}  // namespace tavik::otptool
