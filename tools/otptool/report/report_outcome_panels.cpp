// SPDX-License-Identifier: Apache-2.0
// What the driver handed on: the module's identity, the arcsoft export, the
// properties it wrote and the item report.
#include "html_text.h"
#include "production_day.h"
#include "report_panels.h"

#include <cstdio>

namespace tavik::otptool {

namespace {

// Builds the report's HTML panels for what the driver produced, each from the same report input
// and independent of the others. The module and Arcsoft panels give way to a "not decoded" panel
// when their section has nothing to show, while the properties and item panels read the run's
// platform and record directly. Strings from the run are escaped here, before they are joined with
// badges and table markup. The item panel takes its labels from a constant table matched to the
// record's words by position.
struct item_word {
    const char* meaning;
    const char* flag;  // the validity flag it carries, or nullptr
};

// By item index: TAVIK_ITEM_AF, TAVIK_ITEM_WB and TAVIK_ITEM_LSC carry the flags.
constexpr item_word kItemWords[TAVIK_ITEMS_WORDS] = {
    {"not reported, always 0", nullptr}, {"autofocus", "is_afc"},
    {"white balance", "is_wbc"},         {"lens shading", "is_lsc"},
    {"not reported, always 0", nullptr}, {"not reported, always 0", nullptr},
};
// The table above is positional, so renumbering an item would put labels beside the wrong words;
// this stops the build instead.
static_assert(TAVIK_ITEM_AF == 1 && TAVIK_ITEM_WB == 2 && TAVIK_ITEM_LSC == 3);

// Words without a validity flag show only their number. For the others any nonzero value counts as
// usable, so 1 reads "1 usable" and 0 reads "0 not usable".
std::string item_state(const item_word& w, uint32_t value) {
    if (w.flag == nullptr) return integer_text(value);
    return integer_text(value) + " " + (value != 0 ? badge(tone::good, "usable") : badge(tone::bad, "not usable"));
}

}  // namespace

std::string module_panel(const report_input& in) {
    const std::optional<module_info_values>& m = in.decoded.values.module;
    // Leaves before m is dereferenced; the rest of the function relies on it holding a value.
    if (!m) return not_decoded_panel(in, "panel-module", "Module information", otp::section_id::module_info);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", m->module_id);
    // Even without a valid date the panel keeps its shape, and the stored year, month and day
    // still appear in their own row.
    const std::string date = date_text(date_of(*m)).value_or("none: the bytes form no date");
    return panel("panel-module", "Module information",
                 verdict_badge(verdict_name(in.decoded.run.section(otp::section_id::module_info))), true,
                 facts_table({{"Module identifier", std::string(hex) + " (" + integer_text(m->module_id) + ")"},
                              {"Date", date},
                              {"Bytes as stored", "year " + integer_text(m->year) + ", month " + integer_text(m->month) +
                                                      ", day " + integer_text(m->day)}}));
}

std::string arcsoft_panel(const report_input& in) {
    const export_outcome& a = in.decoded.exported;
    // Compares with the exact text verdict_name gives an accepted section; changing that word
    // there would send each export to the fallback panel.
    if (a.verdict != "ok") return not_decoded_panel(in, "panel-arcsoft", "Arcsoft export", otp::section_id::arcsoft);
    // A byte count wins over a failed open, and an accepted section with neither is shown as not
    // exported. The two optional figures below become dashes when absent.
    const std::string outcome = a.written_bytes ? badge(tone::good, "exported")
                                : a.open_failed ? badge(tone::bad, "could not open the file")
                                                : badge(tone::bad, "not exported");
    return panel("panel-arcsoft", "Arcsoft export", verdict_badge("ok"), true,
                 facts_table({{"Export", outcome},
                              {"File", "<code>" + escape_html(a.path) + "</code>" +
                                           (a.kept ? "" : " (temporary, removed after the run)")},
                              {"Bytes written", optional_text(a.written_bytes)},
                              {"File size after the run", optional_text(a.file_size)}}));
}

std::string properties_panel(const report_input& in) {
    const auto& properties = in.decoded.run.platform->properties;
    // An empty list gets a sentence of its own, so the reader does not face a table with headings
    // and no rows.
    if (properties.empty())
        return panel("panel-properties", "Properties", badge(tone::neutral, "none written"), true,
                     "<p>The driver wrote no property.</p>");
    std::string body = "<table class=\"grid-table\"><thead><tr><th>Key</th><th>Value</th></tr></thead><tbody>";
    for (const auto& [key, value] : properties)
        body += "<tr><td><code>" + escape_html(key) + "</code></td><td><code>" + escape_html(value) + "</code></td></tr>";
    return panel("panel-properties", "Properties", "", true, body + "</tbody></table>");
}

std::string item_report_panel(const report_input& in) {
    const eeprom_ctrl& r = *in.decoded.run.record;
    std::string body =
        "<table class=\"grid-table\"><thead><tr><th>Word</th><th>Item</th><th>Value</th></tr></thead><tbody>";
    // The table's length drives the loop, so the record must hold at least that many item words.
    for (std::size_t i = 0; i < std::size(kItemWords); ++i) {
        const item_word& w = kItemWords[i];
        // The flag is tested before it is appended, because joining a null pointer to a string is
        // undefined behaviour.
        body += "<tr><td>" + std::to_string(i) + "</td><th>" + escape_html(w.meaning) +
                (w.flag != nullptr ? std::string(" (<code>") + w.flag + "</code>)" : "") + "</th><td>" +
                item_state(w, r.items[i]) + "</td></tr>";
    }
    return panel("panel-items", "Item report", "", true, body + "</tbody></table>");
}

}  // namespace tavik::otptool
