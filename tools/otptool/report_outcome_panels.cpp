// SPDX-License-Identifier: Apache-2.0
// What the driver handed on: the module's identity, the arcsoft export, the
// properties it wrote and the item report.
#include "html_text.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

struct item_word {
    const char* meaning;
    const char* flag;  // the validity flag it carries, or nullptr
};

// The position in this array is the word's index in the driver's report, so entries may not be
// reordered or dropped. A null flag marks a word that is not judged.
constexpr item_word kItemWords[] = {
    {"not reported, always 0", nullptr}, {"autofocus", "is_afc"},
    {"white balance", "is_wbc"},         {"lens shading", "is_lsc"},
    {"not reported, always 0", nullptr}, {"not reported, always 0", nullptr},
};

// A word without a validity flag is shown as its bare value, because its zero says nothing about
// success. For the others, any value but zero counts as usable.
std::string item_state(const item_word& w, const json& value) {
    if (w.flag == nullptr) return value_text(value);
    return value_text(value) + " " +
           (number(value) != 0 ? badge(tone::good, "usable") : badge(tone::bad, "not usable"));
}

}  // namespace

// The identifier and date are shown in readable form first, then year, month and day as stored, so
// the two can be compared. The presence of module_id decides whether the section counts as
// decoded; module_line in the page header uses the same test.
std::string module_panel(const report_input& in) {
    const json& m = member(in.doc, "module_info");
    if (!m.contains("module_id")) return not_decoded_panel(in, "panel-module", "Module information", "module_info");
    return panel("panel-module", "Module information", verdict_badge(text_of(member(m, "verdict"))), true,
                 facts_table({{"Module identifier", value_text(member(m, "module_id_hex")) + " (" +
                                                        value_text(member(m, "module_id")) + ")"},
                              {"Date", value_text(member(m, "date"))},
                              {"Bytes as stored", "year " + value_text(member(m, "year")) + ", month " +
                                                      value_text(member(m, "month")) + ", day " +
                                                      value_text(member(m, "day"))}}));
}

// Two separate results meet here: the section's verdict decides whether the panel is shown as
// decoded, and the export's outcome is a fact inside it. A section that decoded well can thus
// still report a failed export.
std::string arcsoft_panel(const report_input& in) {
    const json& a = member(in.doc, "arcsoft");
    if (member(a, "verdict") != "ok") return not_decoded_panel(in, "panel-arcsoft", "Arcsoft export", "arcsoft");
    const bool written = member(a, "written_bytes").is_number();
    // The order matters: a byte count proves that the export took place and wins over the rest.
    // Only without one does open_failed tell a file that could not be opened from an export that
    // did not happen for another reason.
    const std::string outcome = written                            ? badge(tone::good, "exported")
                                : member(a, "open_failed") == true ? badge(tone::bad, "could not open the file")
                                                                   : badge(tone::bad, "not exported");
    return panel("panel-arcsoft", "Arcsoft export", verdict_badge("ok"), true,
                 facts_table({{"Export", outcome},
                              {"File", "<code>" + value_text(member(a, "path")) + "</code>" +
                                           (member(a, "kept") == true ? "" : " (temporary, removed after the run)")},
                              {"Bytes written", value_text(member(a, "written_bytes"))},
                              {"File size after the run", value_text(member(a, "file_size"))}}));
}

std::string properties_panel(const report_input& in) {
    const json& properties = member(in.doc, "properties");
    // empty() is true for a null value as well as for an empty array, so a missing entry takes
    // this branch too.
    if (properties.empty())
        return panel("panel-properties", "Properties", badge(tone::neutral, "none written"), true,
                     "<p>The driver wrote no property.</p>");
    std::string body = "<table class=\"grid-table\"><thead><tr><th>Key</th><th>Value</th></tr></thead><tbody>";
    for (const json& p : properties)
        body += "<tr><td><code>" + value_text(member(p, "key")) + "</code></td><td><code>" +
                value_text(member(p, "value")) + "</code></td></tr>";
    return panel("panel-properties", "Properties", "", true, body + "</tbody></table>");
}

// Walks the fixed word table and not the reported items, so the panel has one row for each known
// word whatever the report's length; items past the end of the table are not shown.
std::string item_report_panel(const report_input& in) {
    const json& items = member(member(in.doc, "item_report"), "items");
    std::string body =
        "<table class=\"grid-table\"><thead><tr><th>Word</th><th>Item</th><th>Value</th></tr></thead><tbody>";
    for (std::size_t i = 0; i < std::size(kItemWords); ++i) {
        // A short report gives null for the words it lacks: with four items, words 4 and 5 are
        // null. The two branches differ in kind, so the result is a temporary copy, which binding
        // to the const reference keeps alive until the end of the loop body.
        const json& value = i < items.size() ? items[i] : json();
        const item_word& w = kItemWords[i];
        body += "<tr><td>" + std::to_string(i) + "</td><th>" + escape_html(w.meaning) +
                (w.flag != nullptr ? std::string(" (<code>") + w.flag + "</code>)" : "") + "</th><td>" +
                item_state(w, value) + "</td></tr>";
    }
    return panel("panel-items", "Item report", "", true, body + "</tbody></table>");
}

}  // namespace tavik::otptool
