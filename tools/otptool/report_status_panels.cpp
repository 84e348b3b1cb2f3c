// SPDX-License-Identifier: Apache-2.0
// The section table and otp_status, bit by bit.

#include "html_text.h"
#include "report_panels.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

// There are three states, not two: a status_bit_set that is not a boolean means no status was
// published, which must not read as clear. A set bit reports a failure, hence the bad tone for
// "set".
std::string status_bit_cell(const json& row) {
    const json& set = member(row, "status_bit_set");
    const std::string bit = value_text(member(row, "status_bit"));
    if (!set.is_boolean()) return bit + " " + badge(tone::neutral, "not published");
    return bit + " " + (set.get<bool>() ? badge(tone::bad, "set") : badge(tone::good, "clear"));
}

// Builds one row of the section table. The byte range runs from the flag, the section's first
// byte, to the second byte of the checksum: a flag at 0 and a checksum at offset 30 give "0 to
// 31". The last byte is counted in the same way in the reason for a truncated section.
std::string section_line(const json& row) {
    const json& o = member(row, "offsets");
    return "<tr><th>" + value_text(member(row, "name")) + "</th><td>" + value_text(member(o, "flag")) + " to " +
           value_text(number(member(o, "checksum")) + 1) + "</td><td>" + hex_byte(member(row, "flag")) + "</td><td>" +
           hex_word(member(row, "stored_checksum")) + "</td><td>" + hex_word(member(row, "computed_checksum")) +
           "</td><td>" + verdict_badge(text_of(member(row, "verdict"))) + "</td><td>" + status_bit_cell(row) +
           "</td></tr>";
}

// Without a published value the bit is unknown and not clear. Otherwise the mask decides: for
// value 0x05, bit 0x04 is set and bit 0x02 is clear. The test for a number has to precede
// get<uint32_t>(), which throws on null.
std::string bit_line(const status_bit_name& b, const json& value) {
    const std::string state = !value.is_number()                     ? badge(tone::neutral, "unknown")
                              : (value.get<uint32_t>() & b.bit) != 0 ? badge(tone::bad, "set")
                                                                     : badge(tone::good, "clear");
    return "<tr><td><code>" + status_hex(b.bit) + "</code></td><th>" + escape_html(b.name) + "</th><td>" +
           escape_html(b.label) + "</td><td>" + state + "</td></tr>";
}

}  // namespace

// Lists the sections in the document's order. These are the rows that section_row searches when
// another panel has to explain why its section was not decoded.
std::string sections_panel(const report_input& in) {
    std::string body =
        "<table class=\"grid-table\"><thead><tr><th>Section</th><th>Bytes</th><th>Flag</th><th>Stored checksum</th>"
        "<th>Computed checksum</th><th>Verdict</th><th>Status bit</th></tr></thead><tbody>";
    for (const json& row : member(in.doc, "sections")) body += section_line(row);
    return panel("panel-sections", "Sections", "", true, body + "</tbody></table>");
}

// Shows the status as a whole, then split into its bits. Headline, paragraph and bit rows each
// handle the missing value themselves, so the bit table is there in both cases and its states then
// read "unknown".
std::string status_panel(const report_input& in) {
    const json& status = member(in.doc, "otp_status");
    const json& value = member(status, "value");
    // The same three cases as in the page header's overall(): no number, zero, and any other
    // value. A change to one belongs in the other as well.
    const std::string headline = !value.is_number() ? badge(tone::neutral, "not published")
                                 : value.get<uint32_t>() == 0
                                     ? badge(tone::good, "ok 0x00")
                                     : badge(tone::bad, "fail " + text_of(member(status, "hex")));
    // Gives the value twice, as the hex text that matches the bit table and as the number in the
    // document.
    std::string body = value.is_number()
                           ? "<p>The driver published otp_status " + value_text(member(status, "hex")) + " (" +
                                 value_text(value) + ").</p>"
                           : "<p>The driver published no status: it rejected the buffer before decoding.</p>";
    body +=
        "<table class=\"grid-table\"><thead><tr><th>Bit</th><th>Name</th><th>Reports</th><th>State</th></tr>"
        "</thead><tbody>";
    // The format's bit table is in bit order, as a person reads the hex value.
    for (const status_bit_name& b : otp::kStatusBits) body += bit_line(b, value);
    return panel("panel-status", "otp_status", headline, true, body + "</tbody></table>");
}

}  // namespace tavik::otptool
