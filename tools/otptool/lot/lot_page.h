// SPDX-License-Identifier: Apache-2.0
// The lot as one self-contained HTML page in the report's style: inline CSS
// and SVG only, no script, nothing fetched.
#pragma once

#include <string>

#include "lot_analysis.h"

namespace tavik::otptool {

std::string lot_page(const lot_summary& summary, const lot_collection& lot);

}  // namespace tavik::otptool
