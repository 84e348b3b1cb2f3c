// SPDX-License-Identifier: Apache-2.0
// One decode of one image as a self-contained HTML page: inline CSS and
// SVG only, no script, nothing fetched, so that it opens offline and can be
// mailed or archived as one file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "decode_document.h"

namespace tavik::otptool {

// From the typed decode, as decode --json and the text are written.
std::string report_page(const decode_result& decoded);

// The page's style sheet.
const char* report_style();

}  // namespace tavik::otptool
