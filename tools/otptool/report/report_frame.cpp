// SPDX-License-Identifier: Apache-2.0
// Panels, badges and fact tables: the frame every panel of the report uses.
#include "html_text.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// Builds the HTML frame that panels share and explains why a section has no values. A verdict
// string is used in two ways: verdict_badge gives it a tone and readable words, and reason makes
// it a sentence for not_decoded_panel, which adds the raw bytes. Verdicts in neither list get the
// neutral tone. Ids, titles, labels and badge texts are escaped here, but panel bodies, badge
// markup and table cells go in as finished HTML, so callers must escape what they put into those.
tone verdict_tone(std::string_view verdict) {
    for (const char* good : {"ok", "within"})
        if (verdict == good) return tone::good;
    for (const char* bad : {"empty", "invalid", "truncated", "beyond", "out_of_range", "fail"})
        if (verdict == bad) return tone::bad;
    return tone::neutral;
}

std::string words(std::string_view verdict) {
    std::string text(verdict);
    for (char& c : text)
        if (c == '_') c = ' ';
    return text;
}

// Completes a sentence that not_decoded_panel opens with "Not decoded: ", hence the lower-case
// start. A verdict with no case of its own, even a good one, falls through to the last line, which
// says only that there are no values.
std::string reason(const section_outcome& o) {
    const std::string verdict = verdict_name(o);
    if (verdict == "empty") return "the flag byte is " + hex_byte(o.flag) + ", not 0x01: the section is empty.";
    const auto word = [&](uint16_t otp::checksum_result::*m) {
        return hex_word(o.checksum ? std::optional<unsigned long>((*o.checksum).*m) : std::nullopt);
    };
    if (verdict == "invalid")
        return "the stored checksum " + word(&otp::checksum_result::stored) + " does not match " +
               word(&otp::checksum_result::computed) + ", the checksum of its data bytes.";
    // The layout gives the first of the two checksum bytes, so the section's last offset is one
    // more: 101 for a checksum at 100.
    if (verdict == "truncated")
        return "the image ends before the section's last byte, offset " + integer_text(o.layout->checksum + 1) + ".";
    return "the driver left no values for this section.";
}

}  // namespace

std::string badge(tone t, std::string_view text) {
    static constexpr const char* kClass[] = {"good", "bad", "neutral"};
    static constexpr const char* kMark[] = {"\u2713 ", "\u2717 ", ""};
    // The tone's numeric value indexes both arrays, so their entries must keep the order of the
    // enumerators; a new tone needs an entry in each.
    const auto i = static_cast<std::size_t>(t);
    return std::string("<span class=\"verdict ") + kClass[i] + "\">" + kMark[i] + escape_html(text) + "</span>";
}

std::string verdict_badge(std::string_view verdict) { return badge(verdict_tone(verdict), words(verdict)); }

std::string panel(std::string_view id, std::string_view title, std::string_view badge_html, bool decoded,
                  std::string_view body) {
    // `decoded` sets both the class and the data-decoded attribute, so styling and anything that
    // reads the attribute see the same state.
    std::string html = "<section class=\"panel";
    html += decoded ? "\"" : " not-decoded\"";
    html += " id=\"" + escape_html(id) + "\" data-decoded=\"" + (decoded ? "true" : "false") + "\"><h2>" +
            escape_html(title) + " " + std::string(badge_html) + "</h2>";
    return html + std::string(body) + "</section>";
}

std::string not_decoded_panel(const report_input& in, std::string_view id, std::string_view title,
                              otp::section_id section) {
    const section_outcome& o = in.decoded.run.section(section);
    const std::string body = "<p class=\"not-decoded-note\">Not decoded: " + reason(o) + "</p>" +
                             raw_bytes_summary(o, in.decoded.run.image);
    // Two badges: the fixed one says that the panel has no values, the second gives the section's
    // own verdict, which may be something other than a failure.
    return panel(id, title, badge(tone::bad, "not decoded") + " " + verdict_badge(verdict_name(o)), false, body);
}

std::string facts_table(std::initializer_list<fact> rows) {
    std::string html = "<table class=\"facts\">";
    for (const auto& [label, cell] : rows) html += "<tr><th>" + escape_html(label) + "</th><td>" + cell + "</td></tr>";
    return html + "</table>";
}

}  // namespace tavik::otptool
