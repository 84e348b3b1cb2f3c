// SPDX-License-Identifier: Apache-2.0
// Which subgroup each module belongs to: its production day (the date the
// module information's date bytes form; none when they form no date), its run
// of N consecutive modules in list order, or the one subgroup of the whole lot.
#include <algorithm>
#include <map>

#include "format/otp_layout.h"
#include "process_control.h"
#include "production_day.h"

namespace tavik::otptool {

namespace {

constexpr std::size_t kInfoFirst = otp::section(otp::section_id::module_info).first;

// A module's production day, read from its date bytes: invalid without
// module information or when they form no date.
otp::production_date day_of(const module_summary& m) {
    if (!m.has_module_info) return {.valid = false, .year = 0, .month = 0, .day = 0};
    return otp::production_date_of(m.module_info[otp::field::module_year - kInfoFirst],
                                   m.module_info[otp::field::module_month - kInfoFirst],
                                   m.module_info[otp::field::module_day - kInfoFirst]);
}

// A day as a key that sorts as the days do.
uint32_t key_of(const otp::production_date& d) { return (uint32_t{d.year} << 16) | (uint32_t{d.month} << 8) | d.day; }

// Each module's subgroup by its production day, the days in order; a label
// is made once a day. A lot comes mostly in runs of one day, so the last
// day seen is looked for first.
void plan_by_day(const lot_collection& lot, subgroup_plan& plan) {
    std::map<uint32_t, otp::production_date> days;
    uint32_t last = kNoSubgroup;
    for (std::size_t i = 0; i < lot.size(); ++i) {  // of_module holds each module's key until the days are numbered
        const otp::production_date d = day_of(lot[i]);
        if (!d.valid) {
            if (lot[i].has_module_info) ++plan.undated.no_date;
            else ++plan.undated.no_module_info;
            continue;
        }
        const uint32_t key = key_of(d);
        plan.of_module[i] = key;
        if (key != last) days.emplace(key, d);
        last = key;
    }
    std::map<uint32_t, uint32_t> index;
    for (const auto& [key, d] : days) {
        index.emplace_hint(index.end(), key, static_cast<uint32_t>(plan.labels.size()));
        plan.labels.push_back(*date_text(d));
    }
    last = kNoSubgroup;
    uint32_t subgroup = kNoSubgroup;
    for (uint32_t& g : plan.of_module) {
        if (g == kNoSubgroup) continue;
        if (g != last) subgroup = index.find(last = g)->second;
        g = subgroup;
    }
}

}  // namespace

subgroup_plan plan_subgroups(const lot_collection& lot, subgroup_mode mode, std::size_t size) {
    subgroup_plan plan;
    plan.mode = mode;
    plan.size = size;
    plan.modules = lot.size();
    if (mode == subgroup_mode::count) {
        plan.count = (lot.size() + size - 1) / size;
        return plan;
    }
    plan.of_module.assign(lot.size(), kNoSubgroup);
    if (mode == subgroup_mode::none) {
        if (lot.size() > 0) plan.labels.push_back("lot");
        plan.of_module.assign(lot.size(), 0);
    } else {
        plan_by_day(lot, plan);
    }
    plan.count = plan.labels.size();
    return plan;
}

std::string subgroup_plan::label(std::size_t subgroup) const {
    if (mode != subgroup_mode::count) return labels[subgroup];
    const std::size_t first = subgroup * size;
    return std::to_string(first + 1) + "-" + std::to_string(std::min(modules, first + size));
}

std::size_t subgroup_plan::longest_label() const {
    // A run's first and last module never fall from one run to the next.
    if (mode == subgroup_mode::count) return count == 0 ? 0 : label(count - 1).size();
    std::size_t longest = 0;
    for (const std::string& l : labels) longest = std::max(longest, l.size());
    return longest;
}

}  // namespace tavik::otptool
