// SPDX-License-Identifier: Apache-2.0
// JSON text for people and for diffs: objects one member a line, arrays of
// plain values on one line, wrapped every 17 values so that a mesh or a gain
// map reads row by row.
#pragma once

#include <string>

#include "description.h"

namespace tavik::otptool {

std::string layout_json(const json& doc);

// One line, for JSON Lines output.
std::string compact_json(const json& doc);

}  // namespace tavik::otptool
