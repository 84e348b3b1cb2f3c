// SPDX-License-Identifier: Apache-2.0
#include "capped_lists.h"

#include <algorithm>

namespace tavik::otptool {

// Flattens the summary's outliers into one ranked list and turns group ranks into the names an
// output prints. The group_membership constructor indexes the summary once, so that of() can name
// one module's groups without walking the groups again. Ranks count from 0 in calls and from 1 in
// the names.
std::vector<ranked_outlier> ranked_outliers(const lot_summary& s, const lot_collection& lot) {
    std::vector<ranked_outlier> all;
    for (const value_summary& v : s.values)
        for (const outlier& o : v.outliers) all.push_back({v.column, o});
    // The sort has to be stable: equal scores of one module then keep the column order in which
    // they were gathered.
    std::stable_sort(all.begin(), all.end(), [&](const ranked_outlier& a, const ranked_outlier& b) {
        if (a.o.score != b.o.score) return a.o.score > b.o.score;
        return lot.path_less(a.o.module, b.o.module);
    });
    return all;
}

std::string identical_group_name(std::size_t rank) { return "identical:" + std::to_string(rank + 1); }
std::string module_info_group_name(std::size_t rank) { return "module_info:" + std::to_string(rank + 1); }
std::string outlier_group_name(std::size_t column) { return std::string("outlier:") + kValueColumns[column].name; }

// Every module index in the summary must be below `modules`, since it indexes both arrays
// directly.
group_membership::group_membership(const lot_summary& s, std::size_t modules)
    : identical_(modules, 0), module_info_(modules, 0) {
    for (std::size_t rank = 0; rank < s.identical_images.size(); ++rank)
        for (const std::size_t m : s.identical_images[rank].modules) identical_[m] = static_cast<uint32_t>(rank + 1);
    for (std::size_t rank = 0; rank < s.module_info_repeats.size(); ++rank)
        for (const std::size_t m : s.module_info_repeats[rank].modules) module_info_[m] = static_cast<uint32_t>(rank + 1);
    for (const value_summary& v : s.values)
        for (const outlier& o : v.outliers) outliers_.emplace_back(o.module, v.column);
    std::sort(outliers_.begin(), outliers_.end());
}

std::string group_membership::of(std::size_t module) const {
    std::string out;
    const auto add = [&](const std::string& name) { out += (out.empty() ? "" : ";") + name; };
    if (identical_[module] != 0) add(identical_group_name(identical_[module] - 1));
    if (module_info_[module] != 0) add(module_info_group_name(module_info_[module] - 1));
    // Column 0 is the smallest possible partner, so the search lands on the module's first pair:
    // among (3,1), (5,0), (5,4), module 5 starts at (5,0).
    for (auto o = std::lower_bound(outliers_.begin(), outliers_.end(), std::make_pair(module, std::size_t{0}));
         o != outliers_.end() && o->first == module; ++o)
        add(outlier_group_name(o->second));
    return out;
}

}  // namespace tavik::otptool
