// SPDX-License-Identifier: Apache-2.0
// One decode of one image as a self-contained HTML page: inline CSS and
// SVG only, no script, nothing fetched, so that it opens offline and can be
// mailed or archived as one file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "description.h"

namespace tavik::otptool {

// `doc` is the decode document (decode --json); `image` the bytes it was
// made from, for the raw summary of sections the driver did not decode.
std::string report_page(const json& doc, std::span<const uint8_t> image);

// The page's style sheet.
const char* report_style();

}  // namespace tavik::otptool
