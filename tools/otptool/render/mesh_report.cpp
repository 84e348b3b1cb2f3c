// SPDX-License-Identifier: Apache-2.0
// Lens-shading meshes and PDAF maps as the driver stored them in the record:
// in full, row by row, with the few values a person looks at first.
#include "decode_document.h"

namespace tavik::otptool {

namespace {

using otp::kMeshColumns;
using otp::kMeshRows;

// Builds the JSON for the lens-shading meshes and the PDAF maps. Both reports go through the same
// templates: rows() cuts a flat table into nested arrays, add_range() adds the summary values, and
// number() picks at compile time how an element is written, so floats go through float_value()
// while integers stay integers.
template <typename T>
json number(T v) {
    if constexpr (std::is_floating_point_v<T>)
        return float_value(v);
    else
        return v;
}

// The table is stored row by row, so with 17 columns the element at row 1, column 0 is values[17].
// The pointer must cover columns * row_count elements.
template <typename T>
json rows(const T* values, uint32_t columns, uint32_t row_count) {
    json out = json::array();
    for (uint32_t r = 0; r < row_count; ++r) {
        json row = json::array();
        for (uint32_t c = 0; c < columns; ++c) row.push_back(number(values[r * columns + c]));
        out.push_back(row);
    }
    return out;
}

// Adds to an object that already holds the table. The mean is set as it is, without number().
template <typename T>
void add_range(json& out, const table_values<T>& t) {
    out["min"] = number(t.min);
    out["max"] = number(t.max);
    out["mean"] = t.mean;
}

json channel(const mesh_values& m) {
    json out = {{"mesh", rows(m.mesh, kMeshColumns, kMeshRows)}};
    add_range(out, m.range());
    out["centre"] = number(m.centre);
    out["corners"] = {{"top_left", number(m.corners[0])},
                      {"top_right", number(m.corners[1])},
                      {"bottom_left", number(m.corners[2])},
                      {"bottom_right", number(m.corners[3])}};
    return out;
}

json gain_map(const table_values<uint16_t>& map) {
    json out = {{"map", rows(map.values, kMeshColumns, kMeshRows)}};
    add_range(out, map);
    return out;
}

}  // namespace

json lens_shading_report(const lens_shading_values& l) {
    json out = {{"columns", kMeshColumns}, {"rows", kMeshRows}};
    json sizes = json::array();
    for (const uint32_t size : l.mesh_sizes()) sizes.push_back(size);
    out["mesh_size"] = sizes;
    out["tables_identical"] = l.tables_identical();
    json channels = json::object();
    // The channel names and the channels share one index, so their orders must match.
    for (std::size_t c = 0; c < kLscChannels; ++c) channels[kLscChannelNames[c]] = channel(l.channels[c]);
    out["channels"] = channels;
    return out;
}

json pdaf_report(const pdaf_values& p) {
    const pdaf_gain_block& g = *p.gain;
    const pdccc_block& c = *p.pdccc;
    json out = json::object();
    out["header"] = {{"VersionNum", g.VersionNum}, {"OffsetX", g.OffsetX}, {"OffsetY", g.OffsetY}, {"RatioX", g.RatioX},
                     {"RatioY", g.RatioY},         {"MapWidth", g.MapWidth}, {"MapHeight", g.MapHeight}};
    out["left_map"] = gain_map(p.left());
    out["right_map"] = gain_map(p.right());
    // The table is cut by the fixed layout sizes, while width and height are reported just as the
    // block holds them; a differing value there does not change the table's shape.
    json pdccc = {{"q_format", c.pdccc_q_format}, {"width", c.pdccc_width}, {"height", c.pdccc_height},
                  {"table", rows(c.pdccc_table, otp::kPdcccColumns, otp::kPdcccRows)}};
    add_range(pdccc, p.coefficients());
    out["pdccc"] = pdccc;
    return out;
}

}  // namespace tavik::otptool
