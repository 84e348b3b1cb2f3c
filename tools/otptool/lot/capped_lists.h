// SPDX-License-Identifier: Apache-2.0
// The one rule of every capped list of the lot's text, JSON summary and
// page: the most extreme first, then "and M more". Outliers rank by
// |x - median| / (1.4826 x MAD), then by path, and so do the modules a
// check of the verdict names; groups of duplicates rank
// largest first, then by path, their members by path. The subgroups of the
// charts rank by what the verdict found in them (set aside or beyond the
// widened limits) first, then by their largest |z| on any chart, then in
// subgroup order; the groups by key rank named in the verdict first, then
// largest first, then by key; a list of them keeps its own order once cut.
// The verdict's checks of one group each rank as their groups do.
// Every list is cut to a few lines, so that the outputs stay small whatever
// the lot; the CSV's groups column names every member of every group and
// every outlier, --figures-csv every subgroup and every group by key.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <string>
#include <vector>

#include "lot_analysis.h"

namespace tavik::otptool {

// How many of each list an output shows.
struct list_caps {
    std::size_t groups;    // groups of one kind of duplicate
    std::size_t members;   // members of one group
    std::size_t outliers;  // outliers of all values together (the JSON summary: of each value)
    std::size_t drivers;   // the modules a check of the verdict names as driving it (of each point)
    std::size_t subgroups;  // subgroups of the charts, groups by key, subgroups set aside (of each value)
    std::size_t signals;    // chart signals and verdict findings of all charts together, and the subgroups of one
};
inline constexpr list_caps kTextCaps{
    .groups = 5, .members = 4, .outliers = 20, .drivers = 3, .subgroups = 20, .signals = 40};
inline constexpr list_caps kDocumentCaps{
    .groups = 20, .members = kShownMembers, .outliers = 100, .drivers = 10, .subgroups = 100, .signals = 100};

// One outlier of one value.
struct ranked_outlier {
    std::size_t column;  // into kValueColumns
    outlier o;
};

// Every value's outliers in one list, the most extreme first, then by path
// (then in column order for one module).
std::vector<ranked_outlier> ranked_outliers(const lot_summary& s, const lot_collection& lot);

// Of the entries 0 .. count - 1, the first `cap` by `before` (a strict
// order of the rule), given back in index order.
template <typename Before>
std::vector<std::size_t> first_ranked(std::size_t count, std::size_t cap, Before before) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (count > cap) {
        std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(cap), order.end(), before);
        order.resize(cap);
        std::sort(order.begin(), order.end());
    }
    return order;
}

// The subgroups of the charts by the rule above, the first kDocumentCaps.subgroups
// of them, the first first: from whether the verdict found each (set aside or
// beyond the widened limits) and its largest |z| on any chart (-1: none).
std::vector<std::size_t> rank_subgroups(const std::vector<uint8_t>& found, const std::vector<double>& largest);
// The subgroups of the charts an output shows: the `cap` first by the rule
// above (process_summary::ranked_subgroups), in subgroup order. `cap` is at
// most kDocumentCaps.subgroups, or at least the count (every subgroup).
std::vector<std::size_t> shown_subgroups(const process_summary& p, std::size_t cap);
// The groups by key an output shows: the `cap` first by the rule above, in key order.
std::vector<std::size_t> shown_groups(const process_summary& p, std::size_t cap);

// The verdict's checks an output shows: every check that is not about one
// group by key, and of those that are, the `cap` first by the groups' rule,
// each list in the verdict's order; `more` is how many are left out.
struct shown_check_list {
    std::vector<std::size_t> shown;
    std::size_t more = 0;
};
shown_check_list shown_checks(const std::vector<verdict_check>& checks, std::size_t cap);

// The names the CSV's groups column gives: "identical:3" for the third group
// of identical images, "module_info:1", "outlier:wb_rg".
std::string identical_group_name(std::size_t rank);    // rank from 0
std::string module_info_group_name(std::size_t rank);  // rank from 0
std::string outlier_group_name(std::size_t column);

// Each module's groups, as the CSV's groups column names them.
class group_membership {
public:
    group_membership(const lot_summary& s, std::size_t modules);
    // "identical:1;module_info:2;outlier:wb_rg", or "" for a module in none.
    std::string of(std::size_t module) const;

private:
    std::vector<uint32_t> identical_, module_info_;            // rank + 1; 0: in no group
    std::vector<std::pair<std::size_t, std::size_t>> outliers_;  // (module, column), by module then column
};

}  // namespace tavik::otptool
