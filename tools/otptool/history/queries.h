// SPDX-License-Identifier: Apache-2.0
// What `otptool history` asks of the store: the lots, one lot, the
// dispositions, the reference set, and the lots as CSV. Each answer is one
// JSON document; the text and the CSV are written from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "description.h"
#include "statistics/between_lot.h"
#include "store.h"

namespace tavik::otptool::history {

// The format of every `otptool history` JSON document.
inline constexpr const char* kHistoryFormat = "otptool-history/1";

// Every lot in the order recorded: name, judging time, counts, yield, verdict, disposition.
json list_lots(store& s);

// One lot: the list's fields, its checks, its values' capability, its
// dispositions and its module count. Throws store_error for a name not recorded.
json show_lot(store& s, const std::string& name);

// Records a disposition (accept or hold) of a recorded lot, by whom and when.
void dispose_lot(store& s, const std::string& name, const std::string& disposition, const std::string& reason,
                 const std::string& by, const std::string& at);

// How many of the last accepted lots make the reference when none is named:
// as many as the between-lot charts need.
inline constexpr std::size_t kDefaultReferenceLots = statistics::kMinReferenceLots;

// The default reference: the last `count` accepted lots, oldest first.
std::vector<std::string> last_accepted(store& s, std::size_t count);
// A named reference set's lots, oldest first; store_error when it is not defined.
std::vector<std::string> reference_set(store& s, const std::string& set);
// Defines (or replaces) a named reference set; every lot in it must be accepted.
void set_reference(store& s, const std::string& set, const std::vector<std::string>& lots, const std::string& by,
                   const std::string& at);

// The lots as CSV rows of list_lots' fields, header first.
std::string lots_csv(const json& lots);

// The list, a lot and a reference as text for people.
std::string lots_text(const json& lots);
std::string lot_text(const json& lot);

}  // namespace tavik::otptool::history
