// SPDX-License-Identifier: Apache-2.0
// Lens-shading meshes and PDAF maps as the driver stored them in the record:
// in full, row by row, with the few values a person looks at first.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "decode_document.h"
#include "format/otp_layout.h"

namespace tavik::otptool {

namespace {

using otp::kMeshColumns;
using otp::kMeshRows;
// Both the gain meshes and the PDAF gain maps are read with this count, so a buffer passed to
// channel or gain_map must hold at least this many values.
constexpr uint32_t kMeshPoints = kMeshColumns * kMeshRows;

template <typename T>
json number(T v) {
    // The test is made at compile time, so one set of templates serves float meshes and integer
    // maps: integers go into the JSON unchanged, floating-point values through float_value.
    if constexpr (std::is_floating_point_v<T>)
        return float_value(v);
    else
        return v;
}

// Reads the flat array in row-major order, so values must hold columns * row_count entries. With 5
// columns, row 2 starts at index 10.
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

// Adds its keys to an object the caller has already begun. count must not be 0: the iterators are
// dereferenced unchecked and the mean divides by it.
template <typename T>
void add_range(json& out, const T* values, uint32_t count) {
    const auto [lo, hi] = std::minmax_element(values, values + count);
    out["min"] = number(*lo);
    out["max"] = number(*hi);
    // The 0.0 start value makes the sum a double; an integer 0 would cut off fractions and turn
    // the division into an integer one.
    out["mean"] = std::accumulate(values, values + count, 0.0) / count;
}

json channel(const float* mesh) {
    json out = {{"mesh", rows(mesh, kMeshColumns, kMeshRows)}};
    add_range(out, mesh, kMeshPoints);
    // Integer division picks the middle point: a mesh of 5 columns and 3 rows would give 1 * 5 + 2
    // = 7, the middle of indices 0 to 14, with its corners at 0, 4, 10 and 14.
    out["centre"] = number(mesh[(kMeshRows / 2) * kMeshColumns + kMeshColumns / 2]);
    out["corners"] = {{"top_left", number(mesh[0])},
                      {"top_right", number(mesh[kMeshColumns - 1])},
                      {"bottom_left", number(mesh[kMeshPoints - kMeshColumns])},
                      {"bottom_right", number(mesh[kMeshPoints - 1])}};
    return out;
}

// Compares bit patterns, not numbers: 0.0 and -0.0 count as different. mesh_size takes no part.
bool same_gains(const lsc_table& a, const lsc_table& b) {
    return std::memcmp(a.r_gain, b.r_gain, sizeof a.r_gain) == 0 && std::memcmp(a.gr_gain, b.gr_gain, sizeof a.gr_gain) == 0 &&
           std::memcmp(a.gb_gain, b.gb_gain, sizeof a.gb_gain) == 0 && std::memcmp(a.b_gain, b.b_gain, sizeof a.b_gain) == 0;
}

json gain_map(const uint16_t* map) {
    json out = {{"map", rows(map, kMeshColumns, kMeshRows)}};
    add_range(out, map, kMeshPoints);
    return out;
}

}  // namespace

json lens_shading_report(const eeprom_ctrl& record) {
    json out = {{"columns", kMeshColumns}, {"rows", kMeshRows}};
    json sizes = json::array();
    bool identical = true;
    for (const lsc_table& t : record.lsc_tables) {
        sizes.push_back(t.mesh_size);
        // Table 0 is compared with itself first, which holds. After a mismatch the comparison is
        // skipped, but the loop still collects the remaining sizes.
        identical = identical && same_gains(t, record.lsc_tables[0]);
    }
    out["mesh_size"] = sizes;
    out["tables_identical"] = identical;
    // Only the first table is written out in full; tables_identical tells the reader whether it
    // also stands for the others.
    const lsc_table& t = record.lsc_tables[0];
    out["channels"] = {{"r", channel(t.r_gain)}, {"gr", channel(t.gr_gain)}, {"gb", channel(t.gb_gain)}, {"b", channel(t.b_gain)}};
    return out;
}

json pdaf_report(const eeprom_ctrl& record) {
    const pdaf_gain_block& g = record.pdaf_gain;
    const pdccc_block& p = record.pdccc;
    json out = json::object();
    out["header"] = {{"VersionNum", g.VersionNum}, {"OffsetX", g.OffsetX}, {"OffsetY", g.OffsetY}, {"RatioX", g.RatioX},
                     {"RatioY", g.RatioY},         {"MapWidth", g.MapWidth}, {"MapHeight", g.MapHeight}};
    // The map's shape comes from the compile-time mesh constants; the MapWidth and MapHeight
    // stored in the record are reported but do not steer the reading.
    out["left_map"] = gain_map(g.Left_GainMap);
    out["right_map"] = gain_map(g.Right_GainMap);
    json pdccc = {{"q_format", p.pdccc_q_format}, {"width", p.pdccc_width}, {"height", p.pdccc_height},
                  {"table", rows(p.pdccc_table, otp::kPdcccColumns, otp::kPdcccRows)}};
    add_range(pdccc, p.pdccc_table, otp::kPdcccColumns * otp::kPdcccRows);
    out["pdccc"] = pdccc;
    return out;
}

}  // namespace tavik::otptool
