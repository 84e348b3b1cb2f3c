// SPDX-License-Identifier: Apache-2.0
// The report's pictures, as inline SVG: heatmaps of meshes and gain maps with
// their colour legend, the white-balance plane and the autofocus DAC axis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "description.h"

namespace tavik::otptool {

struct value_range {
    double low, high;
};

// A mesh or a map as a heatmap shows it: per cell its value and its text,
// row by row.
struct heat_grid {
    std::size_t rows = 0, columns = 0;
    std::vector<double> values;
    std::vector<std::string> texts;
};
heat_grid grid_of(const float* values, std::size_t rows, std::size_t columns);
heat_grid grid_of(const uint16_t* values, std::size_t rows, std::size_t columns);

// The lowest and highest value over the grids, so that several heatmaps
// share one colour scale.
value_range range_of(std::initializer_list<const heat_grid*> grids);

// One heatmap cell per value, coloured on `scale`; each cell's <title> names
// `name`, its row and column and its value.
std::string heatmap_svg(const heat_grid& grid, value_range scale, std::string_view name);

// The colour bar of `scale` with round values marked. `id` keeps its
// gradient apart from other legends on the page.
std::string legend_svg(value_range scale, std::string_view id);

struct white_balance_points {
    double module_rg, module_bg;
    double golden_rg, golden_bg;
    double limit;  // relative, around the golden point
};

// The module and golden points on the r/g–b/g plane, with the box in which
// both deviations stay within the limit.
std::string white_balance_svg(const white_balance_points& p);

struct autofocus_codes {
    long infinity, macro, start_dac;     // as read
    long margin_infinity, margin_macro;  // with margin, after the clamps
    long floor, ceiling;                 // the driver's clamps
};

// The codes as read and with margin on one DAC axis, the stroke between
// infinity and macro drawn as a bar.
std::string autofocus_svg(const autofocus_codes& c);

}  // namespace tavik::otptool
