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
json lot_summary_json(const lot_summary& s, const lot_collection& lot);

// "healthy" or "flagged".
const char* verdict_word(const lot_summary& s);

}  // namespace tavik::otptool
