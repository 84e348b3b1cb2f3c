// SPDX-License-Identifier: Apache-2.0
// The golden sets of a lot numbered as they first appear (1, 2, ...), so
// that a row streamed before the lot is complete already carries its set's
// number, and the summary names the same sets by the same numbers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "lot_row.h"

namespace tavik::otptool {

// A golden point: r/g, b/g and Gr/Gb, as a worker sends it to the parent.
struct golden_point_key {
    float rg = 0, bg = 0, grgb = 0;
};

class golden_sets {
public:
    // The row's golden point, when its white balance was decoded.
    static std::optional<golden_point_key> key_of(const lot_row& row) {
        if (!row.white_balance) return std::nullopt;
        const auto& w = *row.white_balance;
        return golden_point_key{w.golden_rg, w.golden_bg, w.golden_grgb};
    }
    // Sets row.golden_set when the row's white balance was decoded.
    void number(lot_row& row) {
        if (const std::optional<golden_point_key> k = key_of(row)) row.golden_set = number(*k);
    }
    // The point's set: a new number when it is first seen.
    uint32_t number(const golden_point_key& k) {
        return numbers_.try_emplace({k.rg, k.bg, k.grgb}, static_cast<uint32_t>(numbers_.size() + 1)).first->second;
    }

private:
    std::map<std::tuple<float, float, float>, uint32_t> numbers_;
};

}  // namespace tavik::otptool
