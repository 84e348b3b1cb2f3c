// SPDX-License-Identifier: Apache-2.0
// A lot CSV read back into rows, for `lot --from-csv`: the rows of lots run
// apart (shards of one list) summarised as one lot. Only a CSV of this
// format, with this header, is taken.
#pragma once

#include <functional>
#include <string>

#include "lot_row.h"

namespace tavik::otptool {

// The largest line (one row) read; a path is at most a list line long.
inline constexpr std::size_t kLotCsvLineLimit = std::size_t{1} << 20;

// Hands each row of the CSV at `path` ("-": standard input) to `take`, in
// order. Throws input_error naming the file (and the line) for a file that
// cannot be read, a header other than this format's, a row whose format
// column or field count differs, a field that does not hold its column's
// kind, or a row that no run through the driver gives (lot_row_check.h).
void read_lot_csv(const std::string& path, const std::function<void(lot_row&)>& take);

}  // namespace tavik::otptool
