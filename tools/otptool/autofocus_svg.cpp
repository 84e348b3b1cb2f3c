// The autofocus codes on one DAC axis: a row as read, a row with margin.
#include <algorithm>

#include "report_charts.h"
#include "svg_drawing.h"

namespace tavik::otptool {

namespace {

// Draws the autofocus codes as one SVG of fixed size with two rows above a shared axis.
// autofocus_svg builds a single scale from all the codes and passes it to axis and row, so equal
// codes line up vertically across the rows and the clamp lines. SVG paints in document order, so
// the axis comes first and the markers land on top of the lines.
constexpr double kWidth = 680, kHeight = 170;
constexpr double kLeft = 100, kRight = 30, kAxis = 140;
constexpr double kReadRow = 58, kMarginRow = 108;

std::string vertical(double x, double y0, double y1, const char* css) {
    return "<line class=\"" + std::string(css) + "\" x1=\"" + svg_number(x) + "\" x2=\"" + svg_number(x) + "\" y1=\"" +
           svg_number(y0) + "\" y2=\"" + svg_number(y1) + "\"/>";
}

std::string axis(const linear_scale& x, const autofocus_codes& c) {
    std::string svg = "<line class=\"axis\" x1=\"" + svg_number(kLeft) + "\" x2=\"" + svg_number(kWidth - kRight) +
                      "\" y1=\"" + svg_number(kAxis) + "\" y2=\"" + svg_number(kAxis) + "\"/>";
    for (const double t : nice_ticks(x.from_low, x.from_high, 8))
        svg += vertical(x(t), kAxis, kAxis + 5, "axis") + svg_text(x(t), kAxis + 18, "middle", svg_number(t, 0));
    // The clamp lines run from y = 18 down to the axis at 140 and so cross both rows, at 58 and
    // 108. A code outside the limits shows up beyond its line.
    for (const auto& [code, label] : {std::pair{c.floor, "floor "}, std::pair{c.ceiling, "ceiling "}})
        svg += vertical(x(static_cast<double>(code)), 18, kAxis, "clamp") +
               svg_text(x(static_cast<double>(code)), 14, "middle", label + std::to_string(code), "clamp-label");
    svg += svg_text(kLeft - 10, kReadRow + 4, "end", "as read") +
           svg_text(kLeft - 10, kMarginRow + 4, "end", "with margin");
    return svg + svg_text(kLeft - 10, kAxis + 18, "end", "DAC code");
}

std::string marker(double x, double y, long code, const char* css, const std::string& label, const char* anchor,
                   double label_dy) {
    // An "end" label stops 4 units left of the circle's centre and a "start" label begins 4 units
    // right of it; "middle" stays centred. The string_view makes this a comparison of text and not
    // of pointers.
    const double lx = std::string_view(anchor) == "end" ? x - 4 : std::string_view(anchor) == "start" ? x + 4 : x;
    return "<circle class=\"" + std::string(css) + "\" cx=\"" + svg_number(x) + "\" cy=\"" + svg_number(y) +
           "\" r=\"5\"><title>" + label + " " + std::to_string(code) + "</title></circle>" +
           svg_text(lx, y + label_dy, anchor, label + " " + std::to_string(code), "code-label");
}

// The line comes before the two markers so that the circles cover its ends. Infinity may lie to
// the right of macro: the line is still valid, but the two labels then run towards each other.
std::string row(const linear_scale& x, double y, long infinity, long macro, const char* infinity_label) {
    const double xi = x(static_cast<double>(infinity)), xm = x(static_cast<double>(macro));
    return "<line class=\"stroke\" x1=\"" + svg_number(xi) + "\" x2=\"" + svg_number(xm) + "\" y1=\"" + svg_number(y) +
           "\" y2=\"" + svg_number(y) + "\"/>" + marker(xi, y, infinity, "infinity", infinity_label, "end", -10) +
           marker(xm, y, macro, "macro", "macro", "start", -10);
}

}  // namespace

std::string autofocus_svg(const autofocus_codes& c) {
    // The floor and ceiling take part in the range, so both clamp lines stay in the picture even
    // when the codes lie far from them.
    const long all[] = {c.infinity, c.macro, c.start_dac, c.margin_infinity, c.margin_macro, c.floor, c.ceiling};
    const auto [low, high] = std::minmax_element(std::begin(all), std::end(all));
    const linear_scale x =
        padded_scale(static_cast<double>(*low), static_cast<double>(*high), 0.06, kLeft, kWidth - kRight);
    std::string svg = "<svg class=\"dac-axis\" role=\"img\" aria-label=\"autofocus codes on the DAC axis\" width=\"" +
                      svg_number(kWidth) + "\" height=\"" + svg_number(kHeight) + "\" viewBox=\"0 0 " +
                      svg_number(kWidth) + " " + svg_number(kHeight) + "\">" + axis(x, c);
    svg += row(x, kReadRow, c.infinity, c.macro, "infinity");
    // The label goes below the row, at y = 78, to keep clear of the infinity and macro labels at y
    // = 48.
    svg += marker(x(static_cast<double>(c.start_dac)), kReadRow, c.start_dac, "start", "start", "middle", 20);
    // With margin, the infinity code is also the starting code the driver stores.
    svg += row(x, kMarginRow, c.margin_infinity, c.margin_macro, "infinity = start");
    return svg + "</svg>";
}

}  // namespace tavik::otptool
