// SPDX-License-Identifier: Apache-2.0
// A judged lot recorded in the history (`lot --history`), and who a
// disposition is recorded as.
#pragma once

#include <string>

#include "commands.h"
#include "description.h"
#include "lot_collection.h"

namespace tavik::otptool {

// Records the lot and returns its name. Throws input_error, saying that
// nothing of the lot was recorded.
std::string record_in_history(const lot_options& options, const json& summary, const lot_collection& lot);

// The reference `lot --against` names, read from the history before any
// image is decoded. Throws input_error.
phase_two_reference reference_for_lot(const lot_options& options);

// `by`, or the login name of the user running the tool.
std::string history_user(const std::string& by);

}  // namespace tavik::otptool
