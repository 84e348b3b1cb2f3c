// SPDX-License-Identifier: Apache-2.0
// The lot as one self-contained HTML page in the report's style: inline CSS
// and SVG only, no script, nothing fetched.
#pragma once

#include <cstddef>
#include <string>

#include "lot_analysis.h"

namespace tavik::otptool {

// `page_path` is where the page goes ("-": standard output, read as the
// current folder): links to modules given by relative paths are relative to its folder.
// The page is made on up to `threads` threads (the run's -j).
std::string lot_page(const lot_summary& summary, const lot_collection& lot, const std::string& page_path,
                     std::size_t threads);

}  // namespace tavik::otptool
