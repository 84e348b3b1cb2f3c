// SPDX-License-Identifier: Apache-2.0
#include "lot_page_counts.h"

#include <algorithm>

#include "on_threads.h"

namespace tavik::otptool {

namespace {

// Runs short enough to share out, long enough that joining them costs nothing.
constexpr std::size_t kRunModules = 1 << 16;

// Rounds up so that a last partial run counts: 65,536 modules make one run and 65,537 make two. An
// empty lot still gives one run, from 0 to 0, so the callers get one part that holds nothing.
std::size_t runs_of(const lot_collection& lot) { return std::max<std::size_t>(1, (lot.size() + kRunModules - 1) / kRunModules); }

// Calls pass(run, first, last) for each run of modules, on a few threads.
template <typename Pass>
void over_runs(const lot_collection& lot, std::size_t runs, std::size_t threads, const Pass& pass) {
    // The clamp turns 0 threads into 1 and cuts a larger request, such as 32, to kPageThreads.
    for_each_on_threads(runs, std::clamp<std::size_t>(threads, 1, kPageThreads), [&](std::size_t r) {
        // The min ends the last run at the end of the lot: with 100,000 modules, run 1 covers
        // 65,536 up to but not including 100,000.
        pass(r, r * kRunModules, std::min(lot.size(), (r + 1) * kRunModules));
    });
}

void add_point(point_extents& e, const module_summary& m, scatter_columns c) {
    const float x = m.values[index_of(c.x)], y = m.values[index_of(c.y)];
    // A module without x is no point at all, so its y must not widen the y axis; one with x alone
    // still widens the x axis.
    if (!lot_collection::has(x)) return;
    e.x.add(x);
    if (lot_collection::has(y)) e.y.add(y);
}

void join(point_extents& e, const point_extents& later) {
    e.x.join(later.x);
    e.y.join(later.y);
}

void add_cell(std::vector<std::size_t>& cells, const scatter_grid* grid, const module_summary& m, scatter_columns c) {
    // Without a grid the cells are an empty vector, so this return has to come before the indexing
    // below.
    if (!grid) return;
    const float x = m.values[index_of(c.x)], y = m.values[index_of(c.y)];
    if (lot_collection::has(x) && lot_collection::has(y)) ++cells[grid->cell_of(x, y)];
}

// `into` must be at least as long as `counts`. An empty `counts`, from a scatter not asked for,
// adds nothing.
void add_counts(std::vector<std::size_t>& into, const std::vector<std::size_t>& counts) {
    for (std::size_t k = 0; k < counts.size(); ++k) into[k] += counts[k];
}

}  // namespace

page_extents extents_of(const lot_collection& lot, std::size_t threads) {
    // One part per run: each run writes only its own, so the threads need no lock, and the joins
    // below start once the runs are over.
    std::vector<page_extents> parts(runs_of(lot));
    over_runs(lot, parts.size(), threads, [&](std::size_t r, std::size_t first, std::size_t last) {
        page_extents& e = parts[r];
        for (std::size_t i = first; i < last; ++i) {
            const module_summary& m = lot[i];
            for (std::size_t v = 0; v < kValueCount; ++v)
                if (lot_collection::has(m.values[v])) e.values[v].add(m.values[v]);
            add_point(e.white_balance, m, kWhiteBalancePoints);
            add_point(e.autofocus, m, kAutofocusPoints);
        }
    });
    page_extents all;
    for (const page_extents& e : parts) {
        for (std::size_t v = 0; v < kValueCount; ++v) all.values[v].join(e.values[v]);
        join(all.white_balance, e.white_balance);
        join(all.autofocus, e.autofocus);
    }
    return all;
}

page_counts counts_of(const lot_collection& lot, const std::vector<histogram_of>& histograms,
                      const scatter_grid* white_balance, const scatter_grid* autofocus, std::size_t threads) {
    // Zeroed counts in the shape asked for. The parts and the total are both made here, so their
    // bins and cells line up when they are added.
    const auto empty = [&] {
        page_counts c;
        for (const histogram_of& h : histograms) c.histograms.emplace_back(h.bins->bins, 0);
        constexpr std::size_t kCells = scatter_grid::kColumns * scatter_grid::kRows;
        if (white_balance) c.white_balance.assign(kCells, 0);
        if (autofocus) c.autofocus.assign(kCells, 0);
        return c;
    };
    std::vector<page_counts> parts(runs_of(lot));
    over_runs(lot, parts.size(), threads, [&](std::size_t r, std::size_t first, std::size_t last) {
        // The part has no bins until this assignment, and the increments below index into it
        // without a check.
        page_counts& c = parts[r] = empty();
        for (std::size_t i = first; i < last; ++i) {
            const module_summary& m = lot[i];
            for (std::size_t h = 0; h < histograms.size(); ++h) {
                const float v = m.values[histograms[h].column];
                if (lot_collection::has(v)) ++c.histograms[h][histograms[h].bins->bin_of(v)];
            }
            add_cell(c.white_balance, white_balance, m, kWhiteBalancePoints);
            add_cell(c.autofocus, autofocus, m, kAutofocusPoints);
        }
    });
    // The total needs the full shape even before the first addition, because add_counts does not
    // grow it.
    page_counts all = empty();
    for (const page_counts& c : parts) {
        for (std::size_t h = 0; h < histograms.size(); ++h) add_counts(all.histograms[h], c.histograms[h]);
        add_counts(all.white_balance, c.white_balance);
        add_counts(all.autofocus, c.autofocus);
    }
    return all;
}

}  // namespace tavik::otptool
