// SPDX-License-Identifier: Apache-2.0
// Lens shading: the four channel meshes as heatmaps on one colour scale.
#include "html_text.h"
#include "report_charts.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

struct channel_name {
    const char* key;
    const char* label;
};

// Each key is looked up in the document and also forms the figure's id, while the label is what
// the reader sees. The order here is the order of both the heatmaps and the table rows.
constexpr channel_name kChannels[] = {{"r", "R"}, {"gr", "Gr"}, {"gb", "Gb"}, {"b", "B"}};

// Builds one table row, whose cell order must match the header in stats_table.
std::string stats_row(const channel_name& c, const json& channel) {
    const json& k = member(channel, "corners");
    std::string row = "<tr><th>" + std::string(c.label) + "</th>";
    // An initializer list cannot hold references, hence the pointers. None is null, because
    // member() returns a reference to a static null value for a missing key. The mean is left out
    // of the loop since it is printed with one decimal.
    for (const json* v :
         {&member(channel, "min"), &member(channel, "max"), &member(channel, "centre"), &member(k, "top_left"),
          &member(k, "top_right"), &member(k, "bottom_left"), &member(k, "bottom_right")})
        row += "<td>" + value_text(*v) + "</td>";
    return row + "<td>" + fixed(number(member(channel, "mean")), 1) + "</td></tr>";
}

// Rows come from kChannels and not from the document, so a channel the document lacks still gets
// its row, and one it has beyond these four is not shown.
std::string stats_table(const json& channels) {
    std::string html =
        "<table class=\"grid-table\"><thead><tr><th>Channel</th><th>Min</th><th>Max</th>"
        "<th>Centre</th><th>Top left</th><th>Top right</th><th>Bottom left</th><th>Bottom right</th>"
        "<th>Mean</th></tr></thead><tbody>";
    for (const channel_name& c : kChannels) html += stats_row(c, member(channels, c.key));
    return html + "</tbody></table>";
}

}  // namespace

std::string lens_shading_panel(const report_input& in) {
    const json& lsc = member(in.doc, "lens_shading");
    // The channels object marks a decoded section; without it the reason and raw bytes are shown
    // instead.
    if (!lsc.contains("channels")) return not_decoded_panel(in, "panel-lens-shading", "Lens shading", "lens_shading");
    const json& channels = member(lsc, "channels");
    // One range over all four meshes gives a colour the same meaning in each heatmap, so channels
    // can be compared by eye. The keys are spelled out again here, so a channel added to kChannels
    // must be added to this list too, or its values would not count in the scale.
    const value_range scale =
        range_of({&member(member(channels, "r"), "mesh"), &member(member(channels, "gr"), "mesh"),
                  &member(member(channels, "gb"), "mesh"), &member(member(channels, "b"), "mesh")});
    std::string maps = "<div class=\"heatmaps\">";
    for (const channel_name& c : kChannels)
        maps += "<figure class=\"heatmap-figure\" id=\"lsc-" + std::string(c.key) + "\">" +
                heatmap_svg(member(member(channels, c.key), "mesh"), scale, std::string(c.label) + " mesh") +
                "<figcaption>" + c.label + "</figcaption></figure>";
    // The legend is drawn from the same scale as the heatmaps, and the caption prints its two
    // ends.
    maps += "</div><figure class=\"legend-figure\" id=\"lsc-legend\">" + legend_svg(scale, "lsc") +
            "<figcaption>One colour scale for all four channels, " + value_text(json(scale.low)) + " to " +
            value_text(json(scale.high)) + "; hover over a cell for its value.</figcaption></figure>";
    // The host table count is the length of mesh_size, which is 0 when the entry is null.
    // Comparing with true instead of reading a bool means that a missing tables_identical reads as
    // "not identical" and does not throw.
    const std::string facts =
        facts_table({{"Mesh", value_text(member(lsc, "columns")) + " \u00d7 " + value_text(member(lsc, "rows")) +
                                  " points per channel"},
                     {"Host tables", std::to_string(member(lsc, "mesh_size").size()) + ", " +
                                         (member(lsc, "tables_identical") == true ? "identical" : "not identical")},
                     {"is_lsc", value_text(member(lsc, "is_lsc"))}});
    return panel("panel-lens-shading", "Lens shading", verdict_badge(text_of(member(lsc, "verdict"))), true,
                 maps + facts + stats_table(channels));
}

}  // namespace tavik::otptool
