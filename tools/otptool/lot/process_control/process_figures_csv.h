// SPDX-License-Identifier: Apache-2.0
// Every subgroup's and every group's figures as one CSV (--figures-csv), for
// whoever needs more than the capped lists of the summary and the page:
// tools/otptool/README.md lists the columns.
#pragma once

#include <string>

#include "output_file.h"
#include "process_control.h"

namespace tavik::otptool {

// Writes the header and one row per subgroup, then one per group by key,
// CRLF line ends, to `out`, finished but not put into place (the command
// commits its outputs together). Throws input_error.
void write_process_figures(output_stream& out, const process_summary& p);

}  // namespace tavik::otptool
