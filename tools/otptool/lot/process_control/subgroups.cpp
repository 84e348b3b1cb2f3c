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

// A module's production day as a sortable key and its label; none without
// module information or when its date bytes form no date.
struct day {
    uint32_t key;
    std::string label;
};
std::optional<day> day_of(const module_summary& m) {
    if (!m.has_module_info) return std::nullopt;
    const otp::production_date d = otp::production_date_of(m.module_info[otp::field::module_year - kInfoFirst],
                                                           m.module_info[otp::field::module_month - kInfoFirst],
                                                           m.module_info[otp::field::module_day - kInfoFirst]);
    const std::optional<std::string> label = date_text(d);
    if (!label) return std::nullopt;
    return day{(uint32_t{d.year} << 16) | (uint32_t{d.month} << 8) | d.day, *label};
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
        std::map<uint32_t, std::string> days;
        for (std::size_t i = 0; i < lot.size(); ++i)
            if (const std::optional<day> d = day_of(lot[i])) days.emplace(d->key, d->label);
        std::map<uint32_t, uint32_t> index;
        for (const auto& [key, label] : days) {
            index[key] = static_cast<uint32_t>(plan.labels.size());
            plan.labels.push_back(label);
        }
        for (std::size_t i = 0; i < lot.size(); ++i) {
            if (const std::optional<day> d = day_of(lot[i])) plan.of_module[i] = index[d->key];
            else if (lot[i].has_module_info) ++plan.undated.no_date;
            else ++plan.undated.no_module_info;
        }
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
