// SPDX-License-Identifier: Apache-2.0
// Every subgroup's and every group's figures as one CSV (--figures-csv), for
// whoever needs more than the capped lists of the summary and the page:
// tools/otptool/README.md lists the columns.
#pragma once

#include <string>

#include "process_control.h"

namespace tavik::otptool {

// Writes the header and one row per subgroup, then one per group by key,
// CRLF line ends, as every otptool output is written. Throws input_error.
void write_process_figures(const std::string& path, const process_summary& p);

}  // namespace tavik::otptool
