// SPDX-License-Identifier: Apache-2.0
// `history trend VALUE`: per recorded lot the key value's lot mean (over the
// modules whose section passed, from its subgroups), the limits of a lot mean
// from the reference's between-lot spread, the value's Cpk where it has
// limits, the yield, and the EWMA and CUSUM over the lots after the
// reference, the reference lots marked. One JSON document; the text and the
// page are written from it and show nothing it lacks.
#pragma once

#include <cstddef>
#include <string>

#include "description.h"
#include "store.h"

namespace tavik::otptool::history {

// `against`: "last" (the last `last` accepted lots) or a reference set's name.
// Throws store_error for a value that is not charted, or a set not defined.
json value_trend(store& s, const std::string& value, const std::string& against, std::size_t last);

std::string trend_text(const json& trend);
std::string trend_page(const json& trend);

}  // namespace tavik::otptool::history
