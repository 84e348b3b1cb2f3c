// PDAF: the header words, the left and right gain maps as heatmaps, and the
// PDCCC coefficients as a small grid.
#include "html_text.h"
#include "report_charts.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

constexpr const char* kHeaderWords[] = {"VersionNum", "OffsetX",  "OffsetY",  "RatioX",
                                        "RatioY",     "MapWidth", "MapHeight"};

std::string header_table(const json& header) {
    std::string head, values;
    for (const char* word : kHeaderWords) {
        head += "<th>" + std::string(word) + "</th>";
        values += "<td>" + value_text(member(header, word)) + "</td>";
    }
    return "<table class=\"grid-table\" id=\"pdaf-header\"><thead><tr>" + head + "</tr></thead><tbody><tr>" + values +
           "</tr></tbody></table>";
}

std::string map_figure(const json& map, value_range scale, const char* id, const char* label) {
    return "<figure class=\"heatmap-figure\" id=\"" + std::string(id) + "\">" +
           heatmap_svg(member(map, "map"), scale, std::string(label) + " gain map") + "<figcaption>" + label +
           ": min " + value_text(member(map, "min")) + ", max " + value_text(member(map, "max")) + ", mean " +
           fixed(number(member(map, "mean")), 1) + "</figcaption></figure>";
}

std::string pdccc_grid(const json& pdccc) {
    std::string html = "<table class=\"pdccc\" id=\"pdccc-table\"><tbody>";
    for (const json& row : member(pdccc, "table")) {
        html += "<tr>";
        for (const json& v : row) html += "<td>" + value_text(v) + "</td>";
        html += "</tr>";
    }
    return "<h3>PDCCC</h3><p>Q format " + value_text(member(pdccc, "q_format")) + ", " +
           value_text(member(pdccc, "width")) + " \u00d7 " + value_text(member(pdccc, "height")) + ", coefficients " +
           value_text(member(pdccc, "min")) + " to " + value_text(member(pdccc, "max")) + "</p>" + html +
           "</tbody></table>";
}

}  // namespace

std::string pdaf_panel(const report_input& in) {
    const json& p = member(in.doc, "pdaf");
    if (!p.contains("header")) return not_decoded_panel(in, "panel-pdaf", "PDAF", "pdaf");
    const json &left = member(p, "left_map"), &right = member(p, "right_map");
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
