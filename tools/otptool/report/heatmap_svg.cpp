// SPDX-License-Identifier: Apache-2.0
// Heatmaps and their legend.
#include <algorithm>
#include <limits>

#include "decode_document.h"
#include "html_text.h"
#include "report_charts.h"
#include "svg_drawing.h"
#include "viridis.h"

namespace tavik::otptool {

namespace {

// Turns rows of numbers into inline SVG heatmaps and the colour bar that explains them. A grid
// pairs each number with the text its tooltip shows, and range_of finds limits that several grids
// can share. The same range has to go to the heatmaps and to their legend, or the bar would not
// describe the colours. Both draw from the viridis palette, and the markup is returned as strings
// with no state kept between calls.
constexpr int kCell = 16;
constexpr int kLegendWidth = 340;
constexpr int kLegendBar = 14;

// Maps the scale onto 0 to 1: on a scale from 10 to 30, a value of 15 gives 0.25. A scale without
// width would divide by zero, so each value then takes the middle colour. Values outside the scale
// are not clamped here.
double position(double v, value_range scale) {
    const double span = scale.high - scale.low;
    return span > 0 ? (v - scale.low) / span : 0.5;
}

std::string cell(double value, const std::string& text, std::size_t row, std::size_t column, value_range scale,
                 std::string_view name) {
    // Column sets x and row sets y, so row 2, column 3 starts at x 48, y 32. The name is escaped
    // here but the text goes in as it is, so callers must pass text that is already fit for
    // markup.
    return "<rect x=\"" + std::to_string(column * kCell) + "\" y=\"" + std::to_string(row * kCell) + "\" width=\"" +
           std::to_string(kCell) + "\" height=\"" + std::to_string(kCell) + "\" fill=\"" +
           css_colour(viridis(position(value, scale))) + "\"><title>" + escape_html(name) + " row " +
           std::to_string(row) + ", column " + std::to_string(column) + ": " + text + "</title></rect>";
}

// Takes two conversions because colour and tooltip can differ for one value. The pointer must
// reach rows * columns elements, stored row by row.
template <typename T, typename Shown, typename Text>
heat_grid grid(const T* values, std::size_t rows, std::size_t columns, Shown shown, Text text) {
    heat_grid g{.rows = rows, .columns = columns, .values = {}, .texts = {}};
    for (std::size_t i = 0; i < rows * columns; ++i) {
        g.values.push_back(shown(values[i]));
        g.texts.push_back(text(values[i]));
    }
    return g;
}

}  // namespace

// A float as the document holds it (its shortest decimal; 0 when not finite).
heat_grid grid_of(const float* values, std::size_t rows, std::size_t columns) {
    // A float that is not finite is therefore coloured, and counted by range_of, as 0, while its
    // tooltip shows a dash.
    return grid(values, rows, columns, [](float v) { return shown_float(v); }, [](float v) { return float_text(v); });
}

heat_grid grid_of(const uint16_t* values, std::size_t rows, std::size_t columns) {
    return grid(values, rows, columns, [](uint16_t v) { return static_cast<double>(v); }, [](uint16_t v) { return integer_text(v); });
}

value_range range_of(std::initializer_list<const heat_grid*> grids) {
    // Starts with the limits reversed, so the first value replaces both. If there are no values at
    // all they stay reversed, and the result is the range 0 to 0 instead of infinities.
    value_range r{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const heat_grid* g : grids)
        for (const double v : g->values) {
            r.low = std::min(r.low, v);
            r.high = std::max(r.high, v);
        }
    return r.low <= r.high ? r : value_range{0, 0};
}

std::string heatmap_svg(const heat_grid& grid, value_range scale, std::string_view name) {
    const std::size_t rows = grid.rows;
    const std::size_t columns = grid.columns;
    std::string svg = "<svg class=\"heatmap\" role=\"img\" aria-label=\"" + escape_html(name) + ", " +
                      std::to_string(rows) + " rows of " + std::to_string(columns) + "\" width=\"" +
                      std::to_string(columns * kCell) + "\" height=\"" + std::to_string(rows * kCell) +
                      "\" viewBox=\"0 0 " + std::to_string(columns * kCell) + " " + std::to_string(rows * kCell) +
                      "\">";
    // Both vectors are read at r * columns + c, so each must hold rows * columns entries: with 17
    // columns, row 2, column 3 is entry 37.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c)
            svg += cell(grid.values[r * columns + c], grid.texts[r * columns + c], r, c, scale, name);
    return svg + "</svg>";
}

std::string legend_svg(value_range scale, std::string_view id) {
    const std::string gradient = "legend-" + std::string(id);
    // The drawing is 40 units wider than the bar and its viewBox starts at -20, which leaves 20 on
    // each side for the centred labels at the ends.
    std::string svg = "<svg class=\"legend\" role=\"img\" aria-label=\"colour scale from " + svg_number(scale.low, 2) +
                      " to " + svg_number(scale.high, 2) + "\" width=\"" + std::to_string(kLegendWidth + 40) +
                      "\" height=\"40\" viewBox=\"-20 0 " + std::to_string(kLegendWidth + 40) + " 40\"><defs>" +
                      "<linearGradient id=\"" + escape_html(gradient) + "\">";
    const auto points = viridis_points();
    // Spreads the stops evenly from 0% to 100%: five points would fall at 0, 25, 50, 75 and 100.
    // The palette needs at least two points, since the divisor is the count less one.
    for (std::size_t i = 0; i < points.size(); ++i)
        svg += "<stop offset=\"" + svg_number(100.0 * i / (points.size() - 1)) + "%\" stop-color=\"" +
               css_colour(points[i]) + "\"/>";
    svg += "</linearGradient></defs><rect x=\"0\" y=\"0\" width=\"" + std::to_string(kLegendWidth) + "\" height=\"" +
           std::to_string(kLegendBar) + "\" fill=\"url(#" + escape_html(gradient) + ")\"/>";
    const linear_scale x = padded_scale(scale.low, scale.high, 0, 0, kLegendWidth);
    std::vector<double> ticks = nice_ticks(scale.low, scale.high, 5);
    // A scale without width has a single value to mark, so that value replaces whatever ticks were
    // computed.
    if (scale.high <= scale.low) ticks = {scale.low};
    for (const double t : ticks) {
        const std::string at = svg_number(x(t));
        svg += "<line x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + std::to_string(kLegendBar) + "\" y2=\"" +
               std::to_string(kLegendBar + 5) + "\"/><text x=\"" + at + "\" y=\"32\" text-anchor=\"middle\">" +
               svg_number(t, 2) + "</text>";
    }
    return svg + "</svg>";
}

}  // namespace tavik::otptool
