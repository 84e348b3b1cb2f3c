// SPDX-License-Identifier: Apache-2.0
// A key value's subgroups, kept or summarised again from the lot, and its
// charts around the basis its trend keeps: the outputs ask for them one
// value at a time, so that a lot of a million subgroups holds one value's
// summaries (32 bytes a subgroup) and never a chart's points.
#include <algorithm>

#include "lot_values.h"
#include "process_control.h"

namespace tavik::otptool {

namespace st = statistics;

std::pair<std::size_t, std::size_t> modules_of(const subgroup_plan& plan, std::size_t first, std::size_t last) {
    if (plan.mode != subgroup_mode::count) return {0, plan.modules};
    return {std::min(plan.modules, first * plan.size), std::min(plan.modules, last * plan.size)};
}

std::vector<st::summary> subgroup_summaries(const lot_collection& lot, const subgroup_plan& plan, std::size_t column,
                                            std::size_t first, std::size_t last) {
    std::vector<st::summary> out;
    out.reserve(last - first);
    // Runs of N modules a block at a time, each over its own modules, so
    // that the running sums cost little beside the summaries.
    const std::size_t block = plan.mode == subgroup_mode::count ? kSummaryBlock : std::max<std::size_t>(last - first, 1);
    std::vector<st::accumulator> sums;
    for (std::size_t at = first; at < last; at += block) {
        const std::size_t end = std::min(last, at + block);
        sums.assign(end - at, st::accumulator{});
        const auto [from, to] = modules_of(plan, at, end);
        for (std::size_t i = from; i < to; ++i) {
            const uint32_t g = plan.subgroup_of(i);
            if (g == kNoSubgroup || g < at || g >= end) continue;
            if (!has_value(lot[i], column) || !passed_value(lot[i], column)) continue;
            sums[g - at].add(lot[i].values[column]);
        }
        for (const st::accumulator& a : sums) out.push_back(a.result());
    }
    return out;
}

value_charts::value_charts(std::vector<st::summary> s, const trend& t)
    : subgroups(std::move(s)), mean(st::mean_chart(subgroups, t.basis)), sd(st::sd_chart(subgroups, t.basis)) {
    for (const st::set_aside_subgroup& a : t.set_aside) mean.set_aside.push_back(a.subgroup);
    std::sort(mean.set_aside.begin(), mean.set_aside.end());
    sd.set_aside = mean.set_aside;
}

std::vector<st::summary> summaries_of(const process_summary& p, std::size_t k, std::size_t first,
                                      std::size_t last) {
    const trend& t = p.trends[k];
    if (t.subgroups.size() == p.plan.count)
        return {t.subgroups.begin() + static_cast<std::ptrdiff_t>(first), t.subgroups.begin() + static_cast<std::ptrdiff_t>(last)};
    return subgroup_summaries(*p.lot, p.plan, t.column, first, last);
}

value_charts charts_of(const process_summary& p, std::size_t trend) {
    return value_charts(summaries_of(p, trend, 0, p.plan.count), p.trends[trend]);
}

subgroup_points points_of(const process_summary& p, std::size_t trend, std::size_t subgroup) {
    const st::summary s = summaries_of(p, trend, subgroup, subgroup + 1).front();
    const struct trend& t = p.trends[trend];
    bool in_basis = true;
    for (const st::set_aside_subgroup& a : t.set_aside) in_basis = in_basis && a.subgroup != subgroup;
    return {s, st::point_of(st::chart_kind::mean, t.basis, s, subgroup, in_basis),
            st::point_of(st::chart_kind::sd, t.basis, s, subgroup, in_basis)};
}

subgroup_row row_of(const process_summary& p, std::size_t subgroup) {
    if (p.plan.mode != subgroup_mode::count) return p.subgroups[subgroup];
    subgroup_row row;
    const auto [from, to] = modules_of(p.plan, subgroup, subgroup + 1);
    for (std::size_t i = from; i < to; ++i) {
        ++row.modules;
        if ((*p.lot)[i].kind == lot_kind::ok) ++row.ok;
    }
    return row;
}

}  // namespace tavik::otptool
