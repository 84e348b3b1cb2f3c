// SPDX-License-Identifier: Apache-2.0
// PDAF: the header words, the left and right gain maps as heatmaps, and the
// PDCCC coefficients as raw words beside their values.
#include <cmath>

#include "html_text.h"
#include "report_charts.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

std::string header_table(const pdaf_gain_block& g) {
    const std::pair<const char*, uint16_t> words[] = {{"VersionNum", g.VersionNum}, {"OffsetX", g.OffsetX},
                                                      {"OffsetY", g.OffsetY},       {"RatioX", g.RatioX},
                                                      {"RatioY", g.RatioY},         {"MapWidth", g.MapWidth},
                                                      {"MapHeight", g.MapHeight}};
    std::string head, values;
    // Headings and values grow in the same pass, so each name stays above its number; reordering
    // words moves both.
    for (const auto& [word, value] : words) {
        head += "<th>" + std::string(word) + "</th>";
        values += "<td>" + integer_text(value) + "</td>";
    }
    return "<table class=\"grid-table\" id=\"pdaf-header\"><thead><tr>" + head + "</tr></thead><tbody><tr>" + values +
           "</tr></tbody></table>";
}

// The colours come from scale, which the caller shares between the two maps, while the caption's
// min, max and mean describe this map alone. The grid must be built from the same map, or picture
// and caption would disagree.
std::string map_figure(const table_values<uint16_t>& map, const heat_grid& grid, value_range scale, const char* id,
                       const char* label) {
    return "<figure class=\"heatmap-figure\" id=\"" + std::string(id) + "\">" +
           heatmap_svg(grid, scale, std::string(label) + " gain map") + "<figcaption>" + label + ": min " +
           integer_text(map.min) + ", max " + integer_text(map.max) + ", mean " + fixed(map.mean, 1) +
           "</figcaption></figure>";
}

// The highest Q format whose words have a value: a 16-bit word holds at most
// 15 fraction bits beside its sign.
constexpr int kHighestQ = 15;

// word / 2^q written out exactly: it has at most q decimals.
std::string coefficient(int16_t word, int q) {
    // ldexp with -q divides by 2^q without rounding, since a 16-bit word fits easily in a double.
    // Word 1536 with q 10 gives 1.5, which is written with ten decimals and then trimmed to "1.5".
    std::string text = fixed(std::ldexp(static_cast<double>(word), -q), q);
    // Zeros are dropped only behind a decimal point: with q 0 a word of 100 must stay "100" and
    // not become "1". The point itself stops the loop, so 2048 with q 10 shrinks to "2." and then
    // to "2".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// One table of the coefficients, each cell the raw word or, when `q` is
// given, its value.
std::string pdccc_table(const pdccc_block& p, const char* id, const char* caption, const int* q) {
    std::string html = "<table class=\"pdccc\" id=\"" + std::string(id) + "\"><caption>" + caption +
                       "</caption><tbody>";
    for (uint32_t r = 0; r < otp::kPdcccRows; ++r) {
        html += "<tr>";
        for (uint32_t c = 0; c < otp::kPdcccColumns; ++c) {
            // The table is stored row by row, so row 1, column 2 lies at index kPdcccColumns + 2.
            const int16_t v = p.pdccc_table[r * otp::kPdcccColumns + c];
            html += "<td>" + (q ? coefficient(v, *q) : integer_text(v)) + "</td>";
        }
        html += "</tr>";
    }
    return html + "</tbody></table>";
}

std::string pdccc_grid(const pdaf_values& v) {
    // This points into the driver's record, not to a copy, so the record must still exist when the
    // report is rendered.
    const pdccc_block& p = *v.pdccc;
    const uint16_t q_word = p.pdccc_q_format;
    const std::string summary = "<h3>PDCCC</h3><p>Q format " + integer_text(q_word) + ", " + integer_text(p.pdccc_width) +
                                " \u00d7 " + integer_text(p.pdccc_height) + ", words " +
                                integer_text(v.coefficients().min) + " to " + integer_text(v.coefficients().max) + "</p>";
    // q_word is unsigned, so one upper test covers the range: 15 still gets a table of values, 16
    // gets raw words alone. The return also keeps larger numbers from reaching coefficient(),
    // where q is both exponent and decimal count.
    if (q_word > kHighestQ)
        return summary + "<p class=\"note\">" + badge(tone::neutral, "raw words only") + " Q format " +
               integer_text(q_word) + " is not one of 0 to " + std::to_string(kHighestQ) +
               ", so the words carry no value of their own.</p><div class=\"pdccc-tables\">" +
               pdccc_table(p, "pdccc-table", "Raw words", nullptr) + "</div>";
    const int q = q_word;
    const std::string real_caption = "Coefficients, word / 2<sup>" + std::to_string(q) + "</sup>";
    return summary + "<div class=\"pdccc-tables\">" + pdccc_table(p, "pdccc-table", "Raw words", nullptr) +
           pdccc_table(p, "pdccc-real", real_caption.c_str(), &q) + "</div>";
}

}  // namespace

std::string pdaf_panel(const report_input& in) {
    const std::optional<pdaf_values>& pdaf = in.decoded.values.pdaf;
    // The replacement panel keeps the id panel-pdaf, so a link to it works either way. Returning
    // here also guards the dereference below.
    if (!pdaf) return not_decoded_panel(in, "panel-pdaf", "PDAF", otp::section_id::pdaf);
    const pdaf_values& p = *pdaf;
    const table_values<uint16_t> left_map = p.left(), right_map = p.right();
    const heat_grid left = grid_of(left_map.values, otp::kMeshRows, otp::kMeshColumns);
    const heat_grid right = grid_of(right_map.values, otp::kMeshRows, otp::kMeshColumns);
    // One range over both grids makes a colour mean the same gain left and right. If one map spans
    // 100 to 300 and the other 200 to 500, both are drawn against 100 to 500.
    const value_range scale = range_of({&left, &right});
    return panel("panel-pdaf", "PDAF", verdict_badge(verdict_name(in.decoded.run.section(otp::section_id::pdaf))), true,
                 "<h3>Header</h3>" + header_table(*p.gain) + "<h3>Gain maps</h3><div class=\"heatmaps\">" +
                     map_figure(left_map, left, scale, "pdaf-left", "Left") +
                     map_figure(right_map, right, scale, "pdaf-right", "Right") +
                     "</div><figure class=\"legend-figure\" id=\"pdaf-legend\">" + legend_svg(scale, "pdaf") +
                     "<figcaption>One colour scale for both maps; hover over a cell for its value.</figcaption>"
                     "</figure>" +
                     pdccc_grid(p));
}

}  // namespace tavik::otptool
