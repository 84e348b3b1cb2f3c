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

namespace tavik::otptool {

// Writes the header and the rows, CRLF line ends, to `path` as every
// otptool output is written (output_stream). Throws input_error.
void write_lot_rejects(const std::string& path, const lot_summary& s, const lot_collection& lot);

}  // namespace tavik::otptool
