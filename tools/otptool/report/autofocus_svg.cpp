// SPDX-License-Identifier: Apache-2.0
// The autofocus codes on one DAC axis: a row as read, a row with margin, and
// a legend underneath.
#include <algorithm>

#include "report_charts.h"
#include "svg_drawing.h"

namespace tavik::otptool {

namespace {

// Draws the chart as a string of SVG. autofocus_svg() spans one linear_scale over all the codes
// and passes it to the helpers that place them, so marks for the same code line up vertically
// across the rows. The fragments are joined in painting order, since SVG draws later elements over
// earlier ones. Coordinates start at the top left, and y grows downward.
constexpr double kWidth = 680, kHeight = 232;
// kLeft and kRight are margins, not both positions: the axis runs from x = 100 to 680 - 30 = 650.
// The left margin has room for the row names, which end at 90.
constexpr double kLeft = 100, kRight = 30, kAxis = 170;
constexpr double kReadRow = 70, kMarginRow = 130;
constexpr double kMarker = 5;  // radius

// Every label has a lane of its own: a baseline no other label shares and
// that keeps clear of both rows of markers. However close the codes lie, a
// label then never covers another label or a marker.
constexpr double kFloorLane = 14, kCeilingLane = 28;
// These come to 44, 58 and 90 around the row at 70. Its markers reach from 65 to 75, so the
// nearest baseline above them keeps 7 units clear.
constexpr double kReadMacroLane = kReadRow - 26, kReadInfinityLane = kReadRow - 12, kStartLane = kReadRow + 20;
constexpr double kMarginInfinityLane = kMarginRow - 12, kMarginMacroLane = kMarginRow + 20;

// A label's middle, moved in so that a label of `text` stays inside the picture.
double label_x(double x, const std::string& text) {
    // Allows 7.2 units a character plus 4 at each end. "ceiling 1023" has 12 characters, so half
    // is 47.2 and a label at 650 moves to 632.8. std::clamp needs its lower bound not to pass the
    // upper one, which holds for up to 93 characters.
    const double half = 3.6 * static_cast<double>(text.size()) + 4;
    return std::clamp(x, half, kWidth - half);
}

std::string vertical(double x, double y0, double y1, const char* css) {
    return "<line class=\"" + std::string(css) + "\" x1=\"" + svg_number(x) + "\" x2=\"" + svg_number(x) + "\" y1=\"" +
           svg_number(y0) + "\" y2=\"" + svg_number(y1) + "\"/>";
}

std::string clamp_mark(const linear_scale& x, long code, const char* label, double lane) {
    const double at = x(static_cast<double>(code));
    // The label brings its own closing space here, unlike in marker(), which adds one.
    const std::string text = label + std::to_string(code);
    // The line starts 6 below the label's baseline and stays at the exact code; only the label is
    // moved in from the edge.
    return vertical(at, lane + 6, kAxis, "clamp") + svg_text(label_x(at, text), lane, "middle", text, "clamp-label");
}

std::string axis(const linear_scale& x, const autofocus_codes& c) {
    std::string svg = "<line class=\"axis\" x1=\"" + svg_number(kLeft) + "\" x2=\"" + svg_number(kWidth - kRight) +
                      "\" y1=\"" + svg_number(kAxis) + "\" y2=\"" + svg_number(kAxis) + "\"/>";
    for (const double t : nice_ticks(x.from_low, x.from_high, 8))
        svg += vertical(x(t), kAxis, kAxis + 5, "axis") + svg_text(x(t), kAxis + 18, "middle", svg_number(t, 0));
    svg += clamp_mark(x, c.floor, "floor ", kFloorLane) + clamp_mark(x, c.ceiling, "ceiling ", kCeilingLane);
    svg += svg_text(kLeft - 10, kReadRow + 4, "end", "as read") +
           svg_text(kLeft - 10, kMarginRow + 4, "end", "with margin");
    return svg + svg_text(kLeft - 10, kAxis + 18, "end", "DAC code");
}

// The circle sits at the exact code even where its label is shifted. The title element gives
// browsers the same text as a tooltip.
std::string marker(const linear_scale& x, double y, long code, const char* css, const char* label, double lane) {
    const double at = x(static_cast<double>(code));
    const std::string text = label + std::string(" ") + std::to_string(code);
    return "<circle class=\"" + std::string(css) + "\" cx=\"" + svg_number(at) + "\" cy=\"" + svg_number(y) +
           "\" r=\"" + svg_number(kMarker) + "\"><title>" + text + "</title></circle>" +
           svg_text(label_x(at, text), lane, "middle", text, "code-label");
}

// The ends need no sorting: if macro is the smaller code, the SVG line simply runs from right to
// left.
std::string stroke(const linear_scale& x, double y, long infinity, long macro) {
    return "<line class=\"stroke\" x1=\"" + svg_number(x(static_cast<double>(infinity))) + "\" x2=\"" +
           svg_number(x(static_cast<double>(macro))) + "\" y1=\"" + svg_number(y) + "\" y2=\"" + svg_number(y) + "\"/>";
}

// Entries are placed by fixed steps, not by measured text: the dots start at 100, 200 and 300, the
// stroke entry at 400 and the clamp entry at 570. A longer text needs a wider step after it.
std::string legend() {
    constexpr double y = kHeight - 8;
    std::string svg = "<g class=\"chart-legend\">";
    double at = kLeft;
    for (const auto& [css, text] : {std::pair{"infinity", "infinity"}, std::pair{"macro", "macro"},
                                    std::pair{"start", "starting code"}}) {
        svg += "<circle class=\"swatch " + std::string(css) + "\" cx=\"" + svg_number(at + kMarker) + "\" cy=\"" +
               svg_number(y - 4) + "\" r=\"" + svg_number(kMarker) + "\"/>" + svg_text(at + 14, y, "start", text);
        at += 100;
    }
    svg += "<line class=\"swatch stroke\" x1=\"" + svg_number(at + 4) + "\" x2=\"" + svg_number(at + 22) + "\" y1=\"" +
           svg_number(y - 4) + "\" y2=\"" + svg_number(y - 4) + "\"/>" +
           svg_text(at + 32, y, "start", "stroke, infinity to macro");
    at += 170;
    svg += "<line class=\"swatch clamp\" x1=\"" + svg_number(at + 5) + "\" x2=\"" + svg_number(at + 5) + "\" y1=\"" +
           svg_number(y - 11) + "\" y2=\"" + svg_number(y + 2) + "\"/>" + svg_text(at + 14, y, "start", "driver clamp");
    return svg + "</g>";
}

}  // namespace

std::string autofocus_svg(const autofocus_codes& c) {
    // The codes that get drawn belong in this list, floor and ceiling included. One left out could
    // lie beyond the ends of the scale and be drawn off the axis.
    const long all[] = {c.infinity, c.macro, c.start_dac, c.margin_infinity, c.margin_macro, c.floor, c.ceiling};
    const auto [low, high] = std::minmax_element(std::begin(all), std::end(all));
    const linear_scale x =
        padded_scale(static_cast<double>(*low), static_cast<double>(*high), 0.06, kLeft, kWidth - kRight);
    std::string svg = "<svg class=\"dac-axis\" role=\"img\" aria-label=\"autofocus codes on the DAC axis\" width=\"" +
                      svg_number(kWidth) + "\" height=\"" + svg_number(kHeight) + "\" viewBox=\"0 0 " +
                      svg_number(kWidth) + " " + svg_number(kHeight) + "\">" + axis(x, c);
    // The stroke comes first so that the markers are painted over its ends.
    svg += stroke(x, kReadRow, c.infinity, c.macro) + marker(x, kReadRow, c.infinity, "infinity", "infinity", kReadInfinityLane) +
           marker(x, kReadRow, c.macro, "macro", "macro", kReadMacroLane) +
           marker(x, kReadRow, c.start_dac, "start", "start", kStartLane);
    // With margin, the infinity code is also the starting code the driver stores.
    svg += stroke(x, kMarginRow, c.margin_infinity, c.margin_macro) +
           marker(x, kMarginRow, c.margin_infinity, "infinity", "infinity = start", kMarginInfinityLane) +
           marker(x, kMarginRow, c.margin_macro, "macro", "macro", kMarginMacroLane);
    return svg + legend() + "</svg>";
}

}  // namespace tavik::otptool
