// SPDX-License-Identifier: Apache-2.0
// The panels of the HTML report, each rendered from the typed decode (the
// run, its values and its export); the image itself is needed only for the
// raw-bytes summary of a section that was not decoded. Every panel is a <section> with an id of its own
// and data-decoded="true" or "false".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "decode_document.h"

namespace tavik::otptool {

struct report_input {
    const decode_result& decoded;
};

std::string sections_panel(const report_input& in);
std::string status_panel(const report_input& in);
std::string module_panel(const report_input& in);
std::string white_balance_panel(const report_input& in);
std::string autofocus_panel(const report_input& in);
std::string lens_shading_panel(const report_input& in);
std::string pdaf_panel(const report_input& in);
std::string arcsoft_panel(const report_input& in);
std::string properties_panel(const report_input& in);
std::string item_report_panel(const report_input& in);
std::string log_panel(const report_input& in);

// Building blocks shared by the panels.

// A verdict word ("ok", "empty", "beyond", ...) as a badge whose colour and
// text both tell it.
std::string verdict_badge(std::string_view verdict);
// A badge with its own wording: good, bad or neutral.
enum class tone { good, bad, neutral };
std::string badge(tone t, std::string_view text);

std::string panel(std::string_view id, std::string_view title, std::string_view badge_html, bool decoded,
                  std::string_view body);

// The panel of a calibration section the driver did not decode: the
// reason, then a summary of the section's raw bytes.
std::string not_decoded_panel(const report_input& in, std::string_view id, std::string_view title,
                              otp::section_id section);


// Label and HTML cell, one table row each.
using fact = std::pair<std::string_view, std::string>;
std::string facts_table(std::initializer_list<fact> rows);

// A summary of the section's bytes as they are in the image.
std::string raw_bytes_summary(const section_outcome& section, std::span<const uint8_t> image);

}  // namespace tavik::otptool
