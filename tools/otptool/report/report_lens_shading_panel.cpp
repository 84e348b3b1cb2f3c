// SPDX-License-Identifier: Apache-2.0
// Lens shading: the four channel meshes as heatmaps on one colour scale.
#include "html_text.h"
#include "report_charts.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// Shows the lens shading meshes as heatmaps that can be compared with each other.
// lens_shading_panel copies each channel's mesh into a grid, takes one range over all of them, and
// passes that range to each heatmap and to the legend. kChannels supplies names by channel index
// for both the figures and the statistics table. Without decoded values the panel falls back to
// not_decoded_panel.
struct channel_name {
    const char* key;
    const char* label;
};

// Indexed together with the decoded channels, so the order here must match theirs. The key ends up
// in the figure ids, such as lsc-gr, and the label is what the reader sees.
constexpr channel_name kChannels[] = {{"r", "R"}, {"gr", "Gr"}, {"gb", "Gb"}, {"b", "B"}};

std::string stats_row(const channel_name& c, const mesh_values& m) {
    const table_values<float> range = m.range();
    std::string row = "<tr><th>" + std::string(c.label) + "</th>";
    // The order must follow the header in stats_table: the four corners land under top left, top
    // right, bottom left and bottom right. The mean comes last and is rounded to one decimal,
    // while these cells keep their shortest form.
    for (const float v : {range.min, range.max, m.centre, m.corners[0], m.corners[1], m.corners[2], m.corners[3]})
        row += "<td>" + float_text(v) + "</td>";
    return row + "<td>" + fixed(range.mean, 1) + "</td></tr>";
}

std::string stats_table(const lens_shading_values& l) {
    std::string html =
        "<table class=\"grid-table\"><thead><tr><th>Channel</th><th>Min</th><th>Max</th>"
        "<th>Centre</th><th>Top left</th><th>Top right</th><th>Bottom left</th><th>Bottom right</th>"
        "<th>Mean</th></tr></thead><tbody>";
    for (std::size_t i = 0; i < kLscChannels; ++i) html += stats_row(kChannels[i], l.channels[i]);
    return html + "</tbody></table>";
}

}  // namespace

std::string lens_shading_panel(const report_input& in) {
    const std::optional<lens_shading_values>& lsc = in.decoded.values.lens_shading;
    if (!lsc) return not_decoded_panel(in, "panel-lens-shading", "Lens shading", otp::section_id::lens_shading);
    const lens_shading_values& l = *lsc;
    heat_grid grids[kLscChannels];
    // All grids must be filled before the range is taken, so this loop stays apart from the one
    // that draws.
    for (std::size_t i = 0; i < kLscChannels; ++i) grids[i] = grid_of(l.channels[i].mesh, otp::kMeshRows, otp::kMeshColumns);
    // Channels spanning 200 to 400 and 300 to 800 would share 200 to 800, so equal colours mean
    // equal values across the maps. The grids are listed by hand; one left out would not count
    // towards the range.
    const value_range scale = range_of({&grids[0], &grids[1], &grids[2], &grids[3]});
    std::string maps = "<div class=\"heatmaps\">";
    for (std::size_t i = 0; i < kLscChannels; ++i) {
        const channel_name& c = kChannels[i];
        maps += "<figure class=\"heatmap-figure\" id=\"lsc-" + std::string(c.key) + "\">" +
                heatmap_svg(grids[i], scale, std::string(c.label) + " mesh") + "<figcaption>" + c.label +
                "</figcaption></figure>";
    }
    maps += "</div><figure class=\"legend-figure\" id=\"lsc-legend\">" + legend_svg(scale, "lsc") +
            "<figcaption>One colour scale for all four channels, " + number_text(scale.low) + " to " +
            number_text(scale.high) + "; hover over a cell for its value.</figcaption></figure>";
    // The mesh size is given as columns by rows, the reverse of the argument order of grid_of.
    const std::string facts = facts_table(
        {{"Mesh", integer_text(otp::kMeshColumns) + " \u00d7 " + integer_text(otp::kMeshRows) + " points per channel"},
         {"Host tables",
          std::to_string(l.mesh_sizes().size()) + ", " + (l.tables_identical() ? "identical" : "not identical")},
         {"is_lsc", integer_text(in.decoded.run.record->items[TAVIK_ITEM_LSC])}});
    // This point is reached because values exist, not because of the verdict, so the badge looks
    // up the section's own verdict instead of assuming a good one.
    return panel("panel-lens-shading", "Lens shading",
                 verdict_badge(verdict_name(in.decoded.run.section(otp::section_id::lens_shading))), true,
                 maps + facts + stats_table(l));
}

}  // namespace tavik::otptool
