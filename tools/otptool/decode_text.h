// SPDX-License-Identifier: Apache-2.0
// The decode document as text for a person; with `with_log`, the driver's
// log lines follow in logcat's brief format.
#pragma once

#include <string>

#include "description.h"

namespace tavik::otptool {

std::string decode_text(const json& doc, bool with_log);

// Why the driver could not open its export file, from the decode document's
// "arcsoft" part whose open_failed is true.
std::string export_failure(const json& arcsoft);

// One captured line as `logcat -v brief` shows it: "E/mm-camera( 1234): text",
// one output line per line of the message.
std::string logcat_brief(int priority, const std::string& tag, const std::string& text, int pid);

}  // namespace tavik::otptool
