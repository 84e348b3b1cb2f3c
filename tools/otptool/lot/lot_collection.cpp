// SPDX-License-Identifier: Apache-2.0
#include "lot_collection.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace tavik::otptool {

// Starts from a zeroed summary, so a hash, digest or module information the row lacks stays all
// zeros and only its has_ flag tells it from a real one. The path's offset and size stay 0 until
// add() sets them.
module_summary lot_collection::summary_of(const lot_row& row) {
    module_summary m{};
    for (std::size_t v = 0; v < kValueCount; ++v) {
        const std::optional<double> x = kValueColumns[v].get(row);
        // NaN marks a missing value because it is unequal to itself, which is what has() tests.
        m.values[v] = x ? static_cast<float>(*x) : std::numeric_limits<float>::quiet_NaN();
    }
    m.has_image_hash = row.image_hash.has_value();
    if (row.image_hash) m.image_hash = *row.image_hash;
    m.has_sha256 = row.sha256.has_value();
    if (row.sha256) m.sha256 = *row.sha256;
    m.has_module_info = row.module.has_value();
    if (row.module) m.module_info = row.module->bytes;
    m.otp_status = row.otp_status ? static_cast<uint16_t>(*row.otp_status) : kNoStatus;
    m.kind = row.kind;
    m.short_image = row.short_image;
    m.golden_set = row.golden_set.value_or(0);
    m.sections = row.sections;
    m.blank = row.blank.has_value();
    m.fill_not_blank = row.fill == part_fill::not_blank;
    // False also when the row has no white balance, so false alone does not mean within the limit.
    m.wb_beyond = row.white_balance && row.white_balance->beyond_limit;
    m.af_out_of_range = row.autofocus && row.autofocus->out_of_range;
    return m;
}

void lot_collection::add(const lot_row& row) { add(summary_of(row), row.path); }

void lot_collection::add(const module_summary& summary, std::string_view path) {
    modules_.push_back(summary);
    module_summary& m = modules_[modules_.size() - 1];
    // Taken before the append, while the size is still where this path will start: after "ab",
    // "cde" gets offset 2 and size 3.
    m.path_offset = paths_.size();
    m.path_size = static_cast<uint32_t>(path.size());
    paths_.append(path);
    for (std::size_t v = 0; v < kValueCount; ++v) with_value_[v] += has(m.values[v]) ? 1 : 0;
}

void lot_collection::set_sha256(std::size_t i, const std::array<uint8_t, 32>& digest) {
    modules_[i].sha256 = digest;
    modules_[i].has_sha256 = true;
}

std::string lot_collection::path(std::size_t i) const {
    const module_summary& m = modules_[i];
    std::string out(m.path_size, '\0');
    // Copied by index because a path may straddle two blocks of paths_, so its characters need not
    // be contiguous.
    for (uint32_t k = 0; k < m.path_size; ++k) out[k] = paths_[m.path_offset + k];
    return out;
}

bool lot_collection::path_less(std::size_t i, std::size_t j) const {
    const module_summary& a = modules_[i];
    const module_summary& b = modules_[j];
    const uint32_t common = std::min(a.path_size, b.path_size);
    for (uint32_t k = 0; k < common; ++k) {
        // Unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
        const auto x = static_cast<unsigned char>(paths_[a.path_offset + k]);
        const auto y = static_cast<unsigned char>(paths_[b.path_offset + k]);
        if (x != y) return x < y;
    }
    // With the common part equal the shorter path sorts first, "a/b" before "a/b2"; equal paths
    // give false, as a strict ordering needs.
    return a.path_size < b.path_size;
}

std::vector<float> lot_collection::float_column(std::size_t value) const {
    std::vector<float> out;
    // The count kept by add() is the exact size, so the vector never regrows. Modules without the
    // value are skipped, so positions here are not module indices.
    out.reserve(with_value_[value]);
    for (std::size_t i = 0; i < modules_.size(); ++i)
        if (has(modules_[i].values[value])) out.push_back(modules_[i].values[value]);
    return out;
}

}  // namespace tavik::otptool
