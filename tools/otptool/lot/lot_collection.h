// SPDX-License-Identifier: Apache-2.0
// What the lot view keeps of each module once its row is written: the
// summarised values, the path, the digest and the module-information bytes,
// in blocks of fixed size so that a lot of a million modules costs a few
// hundred bytes a module and never twice that while growing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lot_row.h"
#include "lot_values.h"

namespace tavik::otptool {

// Appends only; elements never move once added.
template <typename T, std::size_t kBlock = 4096>
class block_vector {
public:
    static constexpr std::size_t kBlockSize = kBlock;
    void push_back(const T& v) {
        if (size_ % kBlock == 0) blocks_.push_back(std::make_unique<T[]>(kBlock));
        blocks_.back()[size_ % kBlock] = v;
        ++size_;
    }
    // The values one after the other, copied a block's part at a time.
    void append(std::span<const T> values) {
        while (!values.empty()) {
            if (size_ % kBlock == 0) blocks_.push_back(std::make_unique<T[]>(kBlock));
            const std::size_t n = std::min(values.size(), kBlock - size_ % kBlock);
            std::copy_n(values.data(), n, blocks_.back().get() + size_ % kBlock);
            size_ += n;
            values = values.subspan(n);
        }
    }
    const T& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
    T& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    std::size_t size() const { return size_; }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

inline constexpr uint16_t kNoStatus = 0xFFFF;

struct module_summary {
    std::array<float, kValueCount> values;  // NaN where the section was not decoded
    std::array<uint8_t, 32> sha256;
    uint64_t image_hash;  // the fast hash of the bytes read
    std::array<uint8_t, kModuleInfoBytes> module_info;
    uint64_t path_offset;
    uint32_t path_size;
    uint32_t golden_set;  // 0: none (white balance not decoded)
    uint16_t otp_status;  // kNoStatus: none published
    section_outcomes sections;
    bool blank;
    bool fill_not_blank;  // a whole-part read whose bytes after the image are not blank
    lot_kind kind;
    bool short_image;
    bool has_image_hash;  // the image was read
    bool has_sha256;
    bool has_module_info;
    bool wb_beyond;
    bool af_out_of_range;
};

// The two populations of a value. The process figures (charts, sigmas,
// capability indices, groups, the baseline comparison) take a module's value
// only when its section passed the driver: a section the driver rejected or
// found beyond its limit is yield, not process. The counts beyond a limit
// take every module with the value, so that they agree with the driver's bits.
inline bool has_value(const module_summary& m, std::size_t column) { return m.values[column] == m.values[column]; }
inline bool passed_value(const module_summary& m, std::size_t column) {
    return has_value(m, column) &&
           m.sections[static_cast<std::size_t>(kValueColumns[column].section)] == section_outcome_code::ok;
}

class lot_collection {
public:
    void add(const lot_row& row);
    // What the lot keeps of a row, without its path: a worker makes it, the
    // parent adds it with the path.
    static module_summary summary_of(const lot_row& row);
    void add(const module_summary& summary, std::string_view path);
    // The SHA-256 of a module's image, worked out after the row was taken.
    void set_sha256(std::size_t i, const std::array<uint8_t, 32>& digest);

    std::size_t size() const { return modules_.size(); }
    const module_summary& operator[](std::size_t i) const { return modules_[i]; }
    std::string path(std::size_t i) const;
    // Whether module i's path sorts before module j's, byte by byte.
    bool path_less(std::size_t i, std::size_t j) const;
    // Column `value` of every module that has it, in lot order, as the lot
    // holds it, gathered on this thread.
    std::vector<float> float_column(std::size_t value) const;
    static bool has(float v) { return v == v; }

private:
    block_vector<module_summary> modules_;
    // The modules that have each value, counted as they were added: a
    // column's size.
    std::array<std::size_t, kValueCount> with_value_{};
    block_vector<char, 1 << 20> paths_;
};

}  // namespace tavik::otptool
