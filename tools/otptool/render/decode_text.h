// SPDX-License-Identifier: Apache-2.0
// One decode as text for a person, from the same typed result as the JSON
// document; with `with_log`, the driver's log lines follow in logcat's brief
// format.
#pragma once

#include <string>

#include "decode_document.h"

namespace tavik::otptool {

std::string decode_text(const decode_result& decoded, bool with_log);

// Why the driver could not open its export file (an outcome whose open_failed is true).
std::string export_failure(const export_outcome& exported);

// One captured line as `logcat -v brief` shows it: "E/mm-camera( 1234): text",
// one output line per line of the message.
std::string logcat_brief(int priority, const std::string& tag, const std::string& text, int pid);

}  // namespace tavik::otptool
