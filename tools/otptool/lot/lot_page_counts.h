// SPDX-License-Identifier: Apache-2.0
// What the lot page draws of every module, in two passes over the lot on a
// few threads: first the extent of each value and of the two scatters'
// points, then, on the axes those extents give, the modules in each
// histogram bin and each binned scatter's cell. Each thread takes a run of
// modules; extents are joined and counts added in the runs' order, so that
// the figures are the ones a single pass in list order gives.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "lot_charts.h"
#include "lot_collection.h"
#include "lot_values.h"

namespace tavik::otptool {

// The page is made after the summary, when the workers have ended: its
// passes and its panels take at most this many threads.
inline constexpr std::size_t kPageThreads = 8;

// The scatters' points: white balance r/g against b/g of every module with
// r/g; autofocus infinity against macro of every module with infinity.
struct scatter_columns {
    value_id x, y;
};
inline constexpr scatter_columns kWhiteBalancePoints{value_id::wb_rg, value_id::wb_bg};
inline constexpr scatter_columns kAutofocusPoints{value_id::af_infinity_read, value_id::af_macro_read};

struct point_extents {
    value_extent x, y;  // y: of the points whose y is a number
};

struct page_extents {
    std::array<value_extent, kValueCount> values;
    point_extents white_balance, autofocus;
};

page_extents extents_of(const lot_collection& lot, std::size_t threads);

struct histogram_of {
    std::size_t column;
    const histogram_bins* bins;
};

struct page_counts {
    std::vector<std::vector<std::size_t>> histograms;  // one per histogram asked for, by bin
    std::vector<std::size_t> white_balance, autofocus;  // by cell; empty when not asked for
};

// The histograms' bins, and the cells of the scatters given a grid (a point
// whose y is not a number falls in no cell).
page_counts counts_of(const lot_collection& lot, const std::vector<histogram_of>& histograms,
                      const scatter_grid* white_balance, const scatter_grid* autofocus, std::size_t threads);

}  // namespace tavik::otptool
