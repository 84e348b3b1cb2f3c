// SPDX-License-Identifier: Apache-2.0
// The JSON value every otptool document is read into and written from: keys
// kept in the order they were added, so that a description, a decode or a
// lot summary lists its fields in the image's order.
#pragma once

#include <nlohmann/json.hpp>

namespace tavik::otptool {

using json = nlohmann::ordered_json;

}  // namespace tavik::otptool
