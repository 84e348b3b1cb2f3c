// SPDX-License-Identifier: Apache-2.0
// The section table and otp_status, bit by bit.

#include "html_text.h"
#include "report_panels.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

// Builds two tables from the run: the sections with their bytes, checksums and verdicts, and the
// bits of otp_status. sections_panel makes a row for each section outcome through section_line,
// which leaves the last cell to status_bit_cell. status_panel reads the published word once and
// passes it to bit_line for each entry of the format's bit table. In both tables an absent value
// has wording of its own and is not shown as clear.
std::string status_bit_cell(const section_outcome& o) {
    const std::string bit = status_hex(o.layout->status);
    // This asks whether the optional holds a value, not whether the bit is set; the bool itself is
    // read on the next line.
    if (!o.status_bit_set) return bit + " " + badge(tone::neutral, "not published");
    return bit + " " + (*o.status_bit_set ? badge(tone::bad, "set") : badge(tone::good, "clear"));
}

std::string section_line(const section_outcome& o) {
    const otp::section_layout& s = *o.layout;
    // Taking a pointer to member lets the stored and the computed word share one rule: without a
    // checksum result, hex_word gets an empty optional instead of a dereference.
    const auto word = [&](uint16_t otp::checksum_result::*m) {
        return hex_word(o.checksum ? std::optional<unsigned long>((*o.checksum).*m) : std::nullopt);
    };
    // The checksum is a 16-bit word, so the range ends one byte past its offset: a flag at 100 and
    // a checksum at 140 read as "100 to 141".
    return "<tr><th>" + escape_html(s.name) + "</th><td>" + integer_text(s.flag) + " to " + integer_text(s.checksum + 1) +
           "</td><td>" + hex_byte(o.flag) + "</td><td>" + word(&otp::checksum_result::stored) + "</td><td>" +
           word(&otp::checksum_result::computed) + "</td><td>" + verdict_badge(verdict_name(o)) + "</td><td>" +
           status_bit_cell(o) + "</td></tr>";
}

std::string bit_line(const status_bit_name& b, std::optional<uint32_t> value) {
    // The test for no value comes before the mask. With a status of 0x05, bit 0x04 is set and bit
    // 0x02 is clear.
    const std::string state = !value                   ? badge(tone::neutral, "unknown")
                              : (*value & b.bit) != 0 ? badge(tone::bad, "set")
                                                      : badge(tone::good, "clear");
    return "<tr><td><code>" + status_hex(b.bit) + "</code></td><th>" + escape_html(b.name) + "</th><td>" +
           escape_html(b.label) + "</td><td>" + state + "</td></tr>";
}

}  // namespace

std::string sections_panel(const report_input& in) {
    std::string body =
        "<table class=\"grid-table\"><thead><tr><th>Section</th><th>Bytes</th><th>Flag</th><th>Stored checksum</th>"
        "<th>Computed checksum</th><th>Verdict</th><th>Status bit</th></tr></thead><tbody>";
    for (const section_outcome& o : in.decoded.run.sections) body += section_line(o);
    // Passed as decoded unconditionally, since the table describes the outcome of the run even
    // when individual sections failed.
    return panel("panel-sections", "Sections", "", true, body + "</tbody></table>");
}

std::string status_panel(const report_input& in) {
    const std::optional<uint32_t> value = in.decoded.run.otp_status;
    const std::string headline = !value        ? badge(tone::neutral, "not published")
                                 : *value == 0 ? badge(tone::good, "ok 0x00")
                                               : badge(tone::bad, "fail " + status_hex(*value));
    std::string body = value ? "<p>The driver published otp_status " + status_hex(*value) + " (" + integer_text(*value) +
                                   ").</p>"
                             : "<p>The driver published no status: it rejected the buffer before decoding.</p>";
    // The bit table is written even when there is no status; its rows then read "unknown", so the
    // names and meanings can still be looked up.
    body +=
        "<table class=\"grid-table\"><thead><tr><th>Bit</th><th>Name</th><th>Reports</th><th>State</th></tr>"
        "</thead><tbody>";
    // The format's bit table is in bit order, as a person reads the hex value.
    for (const status_bit_name& b : otp::kStatusBits) body += bit_line(b, value);
    return panel("panel-status", "otp_status", headline, true, body + "</tbody></table>");
}

}  // namespace tavik::otptool
