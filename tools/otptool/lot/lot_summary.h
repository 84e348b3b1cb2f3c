// SPDX-License-Identifier: Apache-2.0
// The lot summary for people (text) and for scripts (one JSON document).
// tools/otptool/README.md and the README's "Checking a production lot"
// describe both.
#pragma once

#include <string>

#include "description.h"
#include "lot_analysis.h"

namespace tavik::otptool {

std::string lot_summary_text(const lot_summary& s, const lot_collection& lot);
// With list_extent::whole, every subgroup and group by key of the process
// part (the history records them); else each list cut as the page's.
json lot_summary_json(const lot_summary& s, const lot_collection& lot, list_extent extent = list_extent::capped);

// "healthy" or "flagged".
const char* verdict_word(const lot_summary& s);

}  // namespace tavik::otptool
