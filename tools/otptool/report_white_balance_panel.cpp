// SPDX-License-Identifier: Apache-2.0
// White balance: the module against the golden sample, on the plane and in numbers.
#include "html_text.h"
#include "report_charts.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// The document holds deviations as fractions, so 0.0312 prints as "3.12%". A value that is not a
// number becomes a dash and is not shown as zero.
std::string percent(const json& v) { return v.is_number() ? fixed(100 * number(v), 2) + "%" : "\u2013"; }

// The deviation arrives as finished text and not as a number, because the gr/gb row has words in
// that column.
std::string ratio_row(const char* label, const json& word, const json& ratio, const json& golden_word,
                      const json& golden_ratio, const std::string& deviation) {
    return "<tr><th>" + std::string(label) + "</th><td>" + value_text(word) + "</td><td>" + value_text(ratio) +
           "</td><td>" + value_text(golden_word) + "</td><td>" + value_text(golden_ratio) + "</td><td>" + deviation +
           "</td></tr>";
}

// Sets each ratio's raw word beside its value, module first and golden sample after. Only r/g and
// b/g have a deviation.
std::string ratio_table(const json& wb) {
    const json &w = member(wb, "words"), &rec = member(wb, "record"), &golden = member(wb, "golden"),
               &dev = member(wb, "deviation");
    // The gr/gb row takes the module's ratio from module_gr_over_gb and not from the record, whose
    // gr_over_gb is the inverse. A module ratio of 1.25 is stored as 0.8, so mixing the two would
    // make the comparison with the golden ratio meaningless.
    return "<table class=\"grid-table\"><thead><tr><th>Ratio</th><th>Module word</th><th>Module ratio</th>"
           "<th>Golden word</th><th>Golden ratio</th><th>Deviation</th></tr></thead><tbody>" +
           ratio_row("r/g", member(w, "wb_rg"), member(rec, "r_over_g"), member(w, "wb_golden_rg"),
                     member(golden, "r_over_g"), percent(member(dev, "r_over_g"))) +
           ratio_row("b/g", member(w, "wb_bg"), member(rec, "b_over_g"), member(w, "wb_golden_bg"),
                     member(golden, "b_over_g"), percent(member(dev, "b_over_g"))) +
           ratio_row("gr/gb", member(w, "wb_grgb"), member(wb, "module_gr_over_gb"), member(w, "wb_golden_grgb"),
                     member(golden, "gr_over_gb"), "not tested") +
           "</tbody></table>";
}

// Prints the limit as a whole percentage, 0.05 as "5%", with the verdict the document gives.
// Nothing is compared again here, and any verdict but "within" counts as beyond.
std::string limit_line(const json& wb) {
    const bool within = member(wb, "limit_verdict") == "within";
    const std::string limit = fixed(100 * number(member(wb, "limit")), 0) + "%";
    return "<p>Golden limit \u00b1" + limit + ": " +
           (within
                ? badge(tone::good, "within the limit")
                : badge(tone::bad, "beyond the limit") + " (OTP_ERR_AWB_LIMIT; the ratios are stored all the same)") +
           "</p>";
}

}  // namespace

// The record object marks a decoded section. The panel then sets the chart beside a column with
// the verdict, the ratio table and the stored facts.
std::string white_balance_panel(const report_input& in) {
    const json& wb = member(in.doc, "white_balance");
    if (!wb.contains("record")) return not_decoded_panel(in, "panel-white-balance", "White balance", "white_balance");
    const json &rec = member(wb, "record"), &golden = member(wb, "golden");
    // The chart takes the limit as the fraction in the document, while limit_line scales it to
    // percent. The initialisers must keep the order of the struct's fields.
    const std::string plane = white_balance_svg({.module_rg = number(member(rec, "r_over_g")),
                                                 .module_bg = number(member(rec, "b_over_g")),
                                                 .golden_rg = number(member(golden, "r_over_g")),
                                                 .golden_bg = number(member(golden, "b_over_g")),
                                                 .limit = number(member(wb, "limit"))});
    // The stored gr_over_gb is labelled as an inverse so that it is not mistaken for the module
    // ratio in the table above. A missing entries_equal reads as "not all equal".
    const std::string stored =
        facts_table({{"is_wbc", value_text(member(wb, "is_wbc"))},
                     {"r_over_g, b_over_g", value_text(member(rec, "entries")) + " entries each, " +
                                                (member(rec, "entries_equal") == true ? "all equal" : "not all equal")},
                     {"gr_over_gb stored", value_text(member(rec, "gr_over_gb")) + " (1 / module gr/gb)"}});
    // The same test as in limit_line, with shorter wording; the two have to change together.
    const std::string headline =
        member(wb, "limit_verdict") == "within" ? badge(tone::good, "within limit") : badge(tone::bad, "beyond limit");
    return panel("panel-white-balance", "White balance", headline, true,
                 "<div class=\"chart-row\"><figure>" + plane +
                     "<figcaption>Module (circle) and golden sample (diamond) on the r/g\u2013b/g plane; the box "
                     "is the golden limit around the golden point.</figcaption></figure><div>" +
                     limit_line(wb) + ratio_table(wb) + stored + "</div></div>");
}

}  // namespace tavik::otptool
