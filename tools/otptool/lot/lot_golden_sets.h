// SPDX-License-Identifier: Apache-2.0
// The golden sets of a lot numbered as they first appear (1, 2, ...), so
// that a row streamed before the lot is complete already carries its set's
// number, and the summary names the same sets by the same numbers.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>

#include "lot_row.h"

namespace tavik::otptool {

class golden_sets {
public:
    // Sets row.golden_set when the row's white balance was decoded.
    void number(lot_row& row) {
        if (!row.white_balance) return;
        const auto& w = *row.white_balance;
        const auto [at, added] = numbers_.try_emplace({w.golden_rg, w.golden_bg, w.golden_grgb},
                                                      static_cast<uint32_t>(numbers_.size() + 1));
        row.golden_set = at->second;
    }

private:
    std::map<std::tuple<float, float, float>, uint32_t> numbers_;
};

}  // namespace tavik::otptool
