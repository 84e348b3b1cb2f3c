// SPDX-License-Identifier: Apache-2.0
// Panels, badges and fact tables: the frame every panel of the report uses.
#include "html_text.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// Matches the verdict exactly as the document spells it, underscores included. A verdict in
// neither list, such as the empty text of a missing one, is neutral, so a new failing verdict has
// to be added to the bad list to show as bad.
tone verdict_tone(std::string_view verdict) {
    for (const char* good : {"ok", "within"})
        if (verdict == good) return tone::good;
    for (const char* bad : {"empty", "invalid", "truncated", "beyond", "out_of_range", "fail"})
        if (verdict == bad) return tone::bad;
    return tone::neutral;
}

// Turns a verdict into display text: "out_of_range" becomes "out of range".
std::string words(std::string_view verdict) {
    std::string text(verdict);
    for (char& c : text)
        if (c == '_') c = ' ';
    return text;
}

// Explains a section table row in words, one sentence per verdict. An empty row from section_row
// has a null verdict, which equals none of the three strings and so reaches the general sentence
// at the end.
std::string reason(const json& row) {
    const json& verdict = member(row, "verdict");
    if (verdict == "empty")
        return "the flag byte is " + hex_byte(member(row, "flag")) + ", not 0x01: the section is empty.";
    if (verdict == "invalid")
        return "the stored checksum " + hex_word(member(row, "stored_checksum")) + " does not match " +
               hex_word(member(row, "computed_checksum")) + ", the checksum of its data bytes.";
    // The checksum takes two bytes and closes the section, so its last byte is one past the
    // checksum's offset: a checksum at offset 30 gives 31.
    if (verdict == "truncated")
        return "the image ends before the section's last byte, offset " +
               value_text(number(member(member(row, "offsets"), "checksum")) + 1) + ".";
    return "the driver left no values for this section.";
}

}  // namespace

// The text is escaped here, so callers pass plain text and get finished HTML back, which must not
// be escaped again.
std::string badge(tone t, std::string_view text) {
    static constexpr const char* kClass[] = {"good", "bad", "neutral"};
    static constexpr const char* kMark[] = {"\u2713 ", "\u2717 ", ""};
    // The tone indexes both arrays, so its enumerators must number good, bad and neutral as 0, 1
    // and 2. A new tone needs an entry in each array.
    const auto i = static_cast<std::size_t>(t);
    return std::string("<span class=\"verdict ") + kClass[i] + "\">" + kMark[i] + escape_html(text) + "</span>";
}

// The tone is taken from the raw verdict and the text from words(), since verdict_tone would not
// recognise "out of range" without its underscores.
std::string verdict_badge(std::string_view verdict) { return badge(verdict_tone(verdict), words(verdict)); }

// The id and title are escaped, while badge_html and body go in as they are and must already be
// HTML. The badge may be empty.
std::string panel(std::string_view id, std::string_view title, std::string_view badge_html, bool decoded,
                  std::string_view body) {
    std::string html = "<section class=\"panel";
    html += decoded ? "\"" : " not-decoded\"";
    html += " id=\"" + escape_html(id) + "\" data-decoded=\"" + (decoded ? "true" : "false") + "\"><h2>" +
            escape_html(title) + " " + std::string(badge_html) + "</h2>";
    return html + std::string(body) + "</section>";
}

// The common fallback of the section panels: it finds the section's row by name, gives the reason
// and adds a summary of the raw bytes. The headline carries two badges, the fixed "not decoded"
// and the row's own verdict.
std::string not_decoded_panel(const report_input& in, std::string_view id, std::string_view title,
                              std::string_view section) {
    const json& row = section_row(in.doc, section);
    const std::string body =
        "<p class=\"not-decoded-note\">Not decoded: " + reason(row) + "</p>" + raw_bytes_summary(row, in.image);
    return panel(id, title, badge(tone::bad, "not decoded") + " " + verdict_badge(text_of(member(row, "verdict"))),
                 false, body);
}

// Returns the first row of that name. The empty object for an unknown name is static so that the
// reference stays valid after the return, and callers can go on with member() without a check.
const json& section_row(const json& doc, std::string_view section) {
    for (const json& row : member(doc, "sections"))
        if (member(row, "name") == section) return row;
    static const json kMissing = json::object();
    return kMissing;
}

// Lookup that does not throw: a non-object or an absent key gives a shared static null, so calls
// can be nested to any depth. Otherwise the reference points into v, which must outlive it;
// passing a temporary object would leave it dangling.
const json& member(const json& v, std::string_view key) {
    static const json kNull;
    if (!v.is_object()) return kNull;
    const auto it = v.find(key);
    return it == v.end() ? kNull : *it;
}

std::string text_of(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// Labels are escaped but cells are inserted as HTML, which lets callers put badges and code
// elements in them.
std::string facts_table(std::initializer_list<fact> rows) {
    std::string html = "<table class=\"facts\">";
    for (const auto& [label, cell] : rows) html += "<tr><th>" + escape_html(label) + "</th><td>" + cell + "</td></tr>";
    return html + "</table>";
}

}  // namespace tavik::otptool
