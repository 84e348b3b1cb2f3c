// SPDX-License-Identifier: Apache-2.0
// PDAF: the header words, the left and right gain maps as heatmaps, and the
// PDCCC coefficients as raw words beside their values.
#include <cmath>

#include "html_text.h"
#include "report_charts.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// Each name is both the key looked up in the document and the column heading, so it must match the
// document's spelling exactly.
constexpr const char* kHeaderWords[] = {"VersionNum", "OffsetX",  "OffsetY",  "RatioX",
                                        "RatioY",     "MapWidth", "MapHeight"};

// Headings and values grow in the same loop, which keeps each value under its own word.
std::string header_table(const json& header) {
    std::string head, values;
    for (const char* word : kHeaderWords) {
        head += "<th>" + std::string(word) + "</th>";
        values += "<td>" + value_text(member(header, word)) + "</td>";
    }
    return "<table class=\"grid-table\" id=\"pdaf-header\"><thead><tr>" + head + "</tr></thead><tbody><tr>" + values +
           "</tr></tbody></table>";
}

// The scale comes from the caller and is not worked out from this map, so that left and right
// share their colours. The min, max and mean in the caption are the map's own.
std::string map_figure(const json& map, value_range scale, const char* id, const char* label) {
    return "<figure class=\"heatmap-figure\" id=\"" + std::string(id) + "\">" +
           heatmap_svg(member(map, "map"), scale, std::string(label) + " gain map") + "<figcaption>" + label +
           ": min " + value_text(member(map, "min")) + ", max " + value_text(member(map, "max")) + ", mean " +
           fixed(number(member(map, "mean")), 1) + "</figcaption></figure>";
}

// The highest Q format whose words have a value: a 16-bit word holds at most
// 15 fraction bits beside its sign.
constexpr int kHighestQ = 15;

// word / 2^q written out exactly: it has at most q decimals.
std::string coefficient(const json& word, int q) {
    // ldexp with a negative exponent divides by a power of two, which a double does without
    // rounding for words of this size. Word 3 with q 2 gives 0.75.
    std::string text = fixed(std::ldexp(number(word), -q), q);
    // Zeros may go only after a decimal point. With q 0 the word 10 prints as "10", and without
    // this test it would be cut to "1".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        // When all decimals were zeros the point is left over: word 1024 with q 10 gives
        // "1.0000000000", then "1.", then "1".
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// One table of the coefficients, each cell the raw word or, when `q` is
// given, its value.
std::string pdccc_table(const json& pdccc, const char* id, const char* caption, const int* q) {
    // The caption is inserted as HTML, which the sup element in the caption of the value table
    // relies on.
    std::string html = "<table class=\"pdccc\" id=\"" + std::string(id) + "\"><caption>" + caption +
                       "</caption><tbody>";
    // The table is an array of rows, each an array of words, and its shape is taken as found; the
    // width and height in the summary are not used here.
    for (const json& row : member(pdccc, "table")) {
        html += "<tr>";
        for (const json& v : row) html += "<td>" + (q ? coefficient(v, *q) : value_text(v)) + "</td>";
        html += "</tr>";
    }
    return html + "</tbody></table>";
}

// Shows the raw words in either case, and the table of values beside them when the Q format is
// usable.
std::string pdccc_grid(const json& pdccc) {
    const json& q_word = member(pdccc, "q_format");
    const std::string summary = "<h3>PDCCC</h3><p>Q format " + value_text(q_word) + ", " +
                                value_text(member(pdccc, "width")) + " \u00d7 " + value_text(member(pdccc, "height")) +
                                ", words " + value_text(member(pdccc, "min")) + " to " +
                                value_text(member(pdccc, "max")) + "</p>";
    // The type is tested first, so a null or fractional Q format stops here. The range is checked
    // as long long, before the narrowing to int below, so a huge number cannot wrap into the valid
    // range. 0 and 15 pass; -1 and 16 give raw words only.
    if (!q_word.is_number_integer() || q_word.get<long long>() < 0 || q_word.get<long long>() > kHighestQ)
        return summary + "<p class=\"note\">" + badge(tone::neutral, "raw words only") + " Q format " +
               value_text(q_word) + " is not one of 0 to " + std::to_string(kHighestQ) +
               ", so the words carry no value of their own.</p><div class=\"pdccc-tables\">" +
               pdccc_table(pdccc, "pdccc-table", "Raw words", nullptr) + "</div>";
    // From here on q lies in 0 to 15, which coefficient() relies on both for the exponent and for
    // the number of decimals.
    const int q = q_word.get<int>();
    const std::string real_caption = "Coefficients, word / 2<sup>" + std::to_string(q) + "</sup>";
    return summary + "<div class=\"pdccc-tables\">" + pdccc_table(pdccc, "pdccc-table", "Raw words", nullptr) +
           pdccc_table(pdccc, "pdccc-real", real_caption.c_str(), &q) + "</div>";
}

}  // namespace

// The header object decides whether the section counts as decoded. The maps and the PDCCC part are
// then read without a further test, since member() gives null for whatever is absent.
std::string pdaf_panel(const report_input& in) {
    const json& p = member(in.doc, "pdaf");
    if (!p.contains("header")) return not_decoded_panel(in, "panel-pdaf", "PDAF", "pdaf");
    const json &left = member(p, "left_map"), &right = member(p, "right_map");
    // Taken over both maps together, so a difference in colour between left and right is a
    // difference in gain.
    const value_range scale = range_of({&member(left, "map"), &member(right, "map")});
    return panel("panel-pdaf", "PDAF", verdict_badge(text_of(member(p, "verdict"))), true,
                 "<h3>Header</h3>" + header_table(member(p, "header")) + "<h3>Gain maps</h3><div class=\"heatmaps\">" +
                     map_figure(left, scale, "pdaf-left", "Left") + map_figure(right, scale, "pdaf-right", "Right") +
                     "</div><figure class=\"legend-figure\" id=\"pdaf-legend\">" + legend_svg(scale, "pdaf") +
                     "<figcaption>One colour scale for both maps; hover over a cell for its value.</figcaption>"
                     "</figure>" +
                     pdccc_grid(member(p, "pdccc")));
}

}  // namespace tavik::otptool
