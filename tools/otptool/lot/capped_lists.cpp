// SPDX-License-Identifier: Apache-2.0
#include "capped_lists.h"

#include <algorithm>
#include <cmath>

namespace tavik::otptool {

std::vector<ranked_outlier> ranked_outliers(const lot_summary& s, const lot_collection& lot) {
    std::vector<ranked_outlier> all;
    for (const value_summary& v : s.values)
        for (const outlier& o : v.outliers) all.push_back({v.column, o});
    // Stable, because two outliers of one module with equal scores compare equal here; they keep
    // the order in which the loop above appended them, that of s.values.
    std::stable_sort(all.begin(), all.end(), [&](const ranked_outlier& a, const ranked_outlier& b) {
        if (a.o.score != b.o.score) return a.o.score > b.o.score;
        return lot.path_less(a.o.module, b.o.module);
    });
    return all;
}

// Both vectors are indexed by subgroup, so `largest` needs at least as many entries as `found`.
// With found {0, 1, 0} and largest {2.5, 1.0, 3.1} the result is 1, 2, 0.
std::vector<std::size_t> rank_subgroups(const std::vector<uint8_t>& found, const std::vector<double>& largest) {
    // The index as last resort makes this a total order, so the result does not depend on how the
    // heap arranges equal entries.
    const auto before = [&](std::size_t a, std::size_t b) {
        if (found[a] != found[b]) return found[a] > found[b];
        if (largest[a] != largest[b]) return largest[a] > largest[b];
        return a < b;
    };
    // The first ones kept in a heap whose top is the last of them, so that
    // a million subgroups need no list of a million.
    std::vector<std::size_t> first;
    for (std::size_t g = 0; g < found.size(); ++g) {
        if (first.size() == kDocumentCaps.subgroups) {
            // Once the heap is full, a subgroup that does not rank before the worst one kept can
            // be dropped at once.
            if (!before(g, first.front())) continue;
            // pop_heap only moves the worst entry to the back; pop_back then removes it, making
            // room for g.
            std::pop_heap(first.begin(), first.end(), before);
            first.pop_back();
        }
        first.push_back(g);
        std::push_heap(first.begin(), first.end(), before);
    }
    // Sorting by `before` turns the heap into a list with the highest rank in front, so that
    // shown_subgroups can take a prefix of it.
    std::sort_heap(first.begin(), first.end(), before);
    return first;
}

std::vector<std::size_t> shown_subgroups(const process_summary& p, std::size_t cap) {
    const std::size_t count = p.plan.count;
    // With no cut to make, every index comes back in order and the ranking is not consulted.
    if (count <= cap) return first_ranked(count, cap, std::less<>());
    std::vector<std::size_t> shown(p.ranked_subgroups.begin(),
                                   p.ranked_subgroups.begin() + static_cast<std::ptrdiff_t>(std::min(cap, p.ranked_subgroups.size())));
    // The prefix is in rank order; this restores subgroup order.
    std::sort(shown.begin(), shown.end());
    return shown;
}

std::vector<std::size_t> shown_groups(const process_summary& p, std::size_t cap) {
    return first_ranked(p.groups.size(), cap, [&](std::size_t a, std::size_t b) {
        const group_row &x = p.groups[a], &y = p.groups[b];
        if (x.findings.empty() != y.findings.empty()) return !x.findings.empty();
        if (x.modules != y.modules) return x.modules > y.modules;
        return a < b;  // the groups are in key order
    });
}

namespace {

// The rule is matched by address, not by name, so a check must point at the very object
// check_rule_of returns.
bool of_one_group(const verdict_check& c) { return c.rule == &check_rule_of("group") && !c.subject.empty(); }

// A check without a "modules" figure counts as 0 and so ranks behind larger groups with the same
// flag.
double modules_of(const verdict_check& c) {
    for (const check_figure& f : c.figures)
        if (f.name == "modules") return f.value;
    return 0;
}

}  // namespace

shown_check_list shown_checks(const std::vector<verdict_check>& checks, std::size_t cap) {
    std::vector<std::size_t> groups;
    for (std::size_t k = 0; k < checks.size(); ++k)
        if (of_one_group(checks[k])) groups.push_back(k);
    // Here a, b and the entries of `kept` are positions in `groups`, not in `checks`, hence the
    // double indexing.
    const std::vector<std::size_t> kept = first_ranked(groups.size(), cap, [&](std::size_t a, std::size_t b) {
        const verdict_check &x = checks[groups[a]], &y = checks[groups[b]];
        if (x.flagged != y.flagged) return x.flagged;
        if (modules_of(x) != modules_of(y)) return modules_of(x) > modules_of(y);
        return a < b;  // the groups' checks are in key order
    });
    // Checks not about one group stay shown whatever the cap. With five checks, groups {1, 3, 4}
    // and kept {0, 2}, the output shows 0, 1, 2 and 4, and `more` is 1.
    std::vector<bool> shown(checks.size(), true);
    for (const std::size_t k : groups) shown[k] = false;
    for (const std::size_t k : kept) shown[groups[k]] = true;
    shown_check_list out;
    for (std::size_t k = 0; k < checks.size(); ++k)
        if (shown[k]) out.shown.push_back(k);
    out.more = groups.size() - kept.size();
    return out;
}

std::string identical_group_name(std::size_t rank) { return "identical:" + std::to_string(rank + 1); }
std::string module_info_group_name(std::size_t rank) { return "module_info:" + std::to_string(rank + 1); }
std::string outlier_group_name(std::size_t column) { return std::string("outlier:") + kValueColumns[column].name; }

// `modules` must exceed every module index in the summary, as the vectors are indexed unchecked.
// If a module were listed under two ranks of one kind, the later would overwrite the earlier.
group_membership::group_membership(const lot_summary& s, std::size_t modules)
    : identical_(modules, 0), module_info_(modules, 0) {
    for (std::size_t rank = 0; rank < s.identical_images.size(); ++rank)
        for (const std::size_t m : s.identical_images[rank].modules) identical_[m] = static_cast<uint32_t>(rank + 1);
    for (std::size_t rank = 0; rank < s.module_info_repeats.size(); ++rank)
        for (const std::size_t m : s.module_info_repeats[rank].modules) module_info_[m] = static_cast<uint32_t>(rank + 1);
    for (const value_summary& v : s.values)
        for (const outlier& o : v.outliers) outliers_.emplace_back(o.module, v.column);
    // The binary search in of() relies on this order.
    std::sort(outliers_.begin(), outliers_.end());
}

std::string group_membership::of(std::size_t module) const {
    std::string out;
    const auto add = [&](const std::string& name) { out += (out.empty() ? "" : ";") + name; };
    if (identical_[module] != 0) add(identical_group_name(identical_[module] - 1));
    if (module_info_[module] != 0) add(module_info_group_name(module_info_[module] - 1));
    // Column 0 is the smallest possible, so the search lands on the module's first outlier. With
    // (3,1), (3,4), (7,0) and module 3 it starts at (3,1) and stops at (7,0).
    for (auto o = std::lower_bound(outliers_.begin(), outliers_.end(), std::make_pair(module, std::size_t{0}));
         o != outliers_.end() && o->first == module; ++o)
        add(outlier_group_name(o->second));
    return out;
}

}  // namespace tavik::otptool
