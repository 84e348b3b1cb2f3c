// SPDX-License-Identifier: Apache-2.0
#include "lot_collection.h"

#include <cmath>
#include <limits>

namespace tavik::otptool {

void lot_collection::add(const lot_row& row) {
    module_summary m{};
    for (std::size_t v = 0; v < kValueCount; ++v) {
        const std::optional<double> x = kValueColumns[v].get(row);
        m.values[v] = x ? static_cast<float>(*x) : std::numeric_limits<float>::quiet_NaN();
    }
    m.has_sha256 = row.sha256.has_value();
    if (row.sha256) m.sha256 = *row.sha256;
    m.has_module_info = row.module.has_value();
    if (row.module) m.module_info = row.module->bytes;
    m.path_offset = paths_.size();
    m.path_size = static_cast<uint32_t>(row.path.size());
    for (const char c : row.path) paths_.push_back(c);
    m.otp_status = row.otp_status ? static_cast<uint16_t>(*row.otp_status) : kNoStatus;
    m.kind = row.kind;
    m.short_image = row.short_image;
    m.golden_set = row.golden_set.value_or(0);
    m.sections = row.sections;
    m.blank = row.blank.has_value();
    m.wb_beyond = row.white_balance && row.white_balance->beyond_limit;
    m.af_out_of_range = row.autofocus && row.autofocus->out_of_range;
    modules_.push_back(m);
}

std::string lot_collection::path(std::size_t i) const {
    const module_summary& m = modules_[i];
    std::string out(m.path_size, '\0');
    for (uint32_t k = 0; k < m.path_size; ++k) out[k] = paths_[m.path_offset + k];
    return out;
}

std::vector<double> lot_collection::column(std::size_t value) const {
    std::vector<double> out;
    for (std::size_t i = 0; i < modules_.size(); ++i)
        if (has(modules_[i].values[value])) out.push_back(modules_[i].values[value]);
    return out;
}

}  // namespace tavik::otptool
