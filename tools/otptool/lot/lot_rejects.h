// SPDX-License-Identifier: Apache-2.0
// The reject list for the production system (--rejects): one CSV row per
// module that was not ok, holds fill after its image that is not blank,
// is a byte-identical copy of another (every copy listed), repeats another's
// identity bytes of its module information, or is an outlier in a value, in
// lot order, by the lot CSV's quoting rules. tools/otptool/README.md
// lists the columns and the reason codes.
#pragma once

#include <string>

#include "lot_analysis.h"
#include "output_file.h"

namespace tavik::otptool {

// Writes the header and the rows, CRLF line ends, to `out` and finishes it
// (a file is put into place when `out` is committed). Throws input_error.
void write_lot_rejects(output_stream& out, const lot_summary& s, const lot_collection& lot);

}  // namespace tavik::otptool
