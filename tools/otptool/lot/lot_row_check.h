// SPDX-License-Identifier: Apache-2.0
// Whether a row read back from a lot CSV is one a run through the driver can
// give: its kind, status, section outcomes, size and values agreeing with
// one another. The values themselves are taken as written; a row that
// contradicts itself would make the summary contradict itself.
#pragma once

#include <string>

#include "lot_row.h"

namespace tavik::otptool {

// What no run gives in `row`, in words naming the columns; "" when a run can give it.
std::string row_contradiction(const lot_row& row);

}  // namespace tavik::otptool
