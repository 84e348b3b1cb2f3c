// SPDX-License-Identifier: Apache-2.0
// The records of a one-process lot held back, in their order, until the
// digests made behind the run (digests_behind.h) are written into them.
// Each slot's text is kept and reused, so that holding a record allocates
// nothing once the slots have grown to a record's size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::otptool {

class held_records {
public:
    explicit held_records(std::size_t capacity) : slots_(capacity) {}
    std::size_t size() const { return count_; }
    bool full() const { return count_ == slots_.size(); }
    void push(std::string_view record) {
        slots_[(first_ + count_) % slots_.size()].assign(record);
        ++count_;
    }
    std::string& oldest() { return slots_[first_]; }
    void drop_oldest() {
        first_ = (first_ + 1) % slots_.size();
        --count_;
    }

private:
    std::vector<std::string> slots_;
    std::size_t first_ = 0, count_ = 0;
};

}  // namespace tavik::otptool
