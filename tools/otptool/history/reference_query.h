// SPDX-License-Identifier: Apache-2.0
// What a lot judged against the history (lot --against) and `history trend`
// read of the store: the reference lots' subgroups of every key value, and
// the lots recorded after the reference with their lot means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process_control/process_control.h"
#include "store.h"

namespace tavik::otptool::history {

// The reference as --against names it: "last" (the last `last` accepted
// lots) or a reference set's name. Throws store_error for a set not defined,
// or a reference without lots.
struct reference_choice {
    std::vector<std::string> names;
    std::string chosen;  // "last N accepted" or "set NAME"
};
reference_choice choose_reference(store& s, const std::string& against, std::size_t last);

// One recorded lot and its key values' subgroups (n, mean, sd), in value order.
struct recorded_lot {
    int64_t id = 0;
    std::string name;
    std::map<std::string, std::vector<statistics::summary>> subgroups;
};
// Every recorded lot, in the order recorded, with the subgroups of every key
// value or, when `only` is given, of that value only.
std::vector<recorded_lot> recorded_lots(store& s, const std::string* only = nullptr);

// The reference and the lots after it, as the lot's process control takes them.
phase_two_reference phase_two_from(const std::vector<recorded_lot>& lots, const reference_choice& choice);

}  // namespace tavik::otptool::history
