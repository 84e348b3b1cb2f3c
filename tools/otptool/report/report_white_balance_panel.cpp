// SPDX-License-Identifier: Apache-2.0
// White balance: the module against the golden sample, on the plane and in numbers.
#include <cmath>

#include "html_text.h"
#include "report_charts.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// Shows how far a module's white-balance ratios lie from the golden sample's, as a drawing and as
// numbers. white_balance_panel falls back to not_decoded_panel without values; otherwise it passes
// the ratios and the limit to white_balance_svg and sets the limit sentence, the ratio table and
// the stored facts beside the drawing. The headline and the limit sentence both follow
// beyond_limit from the decode, so the panel does not judge the limit again. A deviation that is
// not finite is printed as a dash.
std::string percent(float v) { return std::isfinite(v) ? fixed(100 * shown_float(v), 2) + "%" : "\u2013"; }

// The deviation arrives as finished text because the gr/gb row has no percentage and says "not
// tested" instead.
std::string ratio_row(const char* label, uint16_t word, float ratio, uint16_t golden_word, float golden_ratio,
                      const std::string& deviation) {
    return "<tr><th>" + std::string(label) + "</th><td>" + integer_text(word) + "</td><td>" + float_text(ratio) +
           "</td><td>" + integer_text(golden_word) + "</td><td>" + float_text(golden_ratio) + "</td><td>" + deviation +
           "</td></tr>";
}

std::string ratio_table(const white_balance_values& w) {
    return "<table class=\"grid-table\"><thead><tr><th>Ratio</th><th>Module word</th><th>Module ratio</th>"
           "<th>Golden word</th><th>Golden ratio</th><th>Deviation</th></tr></thead><tbody>" +
           ratio_row("r/g", w.words.rg, w.rg, w.words.golden_rg, w.golden_rg, percent(w.deviation_rg)) +
           ratio_row("b/g", w.words.bg, w.bg, w.words.golden_bg, w.golden_bg, percent(w.deviation_bg)) +
           ratio_row("gr/gb", w.words.grgb, w.module_grgb, w.words.golden_grgb, w.golden_grgb, "not tested") +
           "</tbody></table>";
}

std::string limit_line(const white_balance_values& w) {
    // The limit is a fraction, so it is scaled by 100 and written without decimals: 0.05 would
    // read as 5%.
    const std::string limit = fixed(100 * shown_float(otp::kGoldenLimit), 0) + "%";
    return "<p>Golden limit \u00b1" + limit + ": " +
           (!w.beyond_limit
                ? badge(tone::good, "within the limit")
                : badge(tone::bad, "beyond the limit") + " (OTP_ERR_AWB_LIMIT; the ratios are stored all the same)") +
           "</p>";
}

}  // namespace

std::string white_balance_panel(const report_input& in) {
    const std::optional<white_balance_values>& wb = in.decoded.values.white_balance;
    if (!wb) return not_decoded_panel(in, "panel-white-balance", "White balance", otp::section_id::white_balance);
    const white_balance_values& w = *wb;
    // The drawing gets the same limit constant that limit_line prints, so the box and the sentence
    // agree.
    const std::string plane = white_balance_svg({.module_rg = shown_float(w.rg),
                                                 .module_bg = shown_float(w.bg),
                                                 .golden_rg = shown_float(w.golden_rg),
                                                 .golden_bg = shown_float(w.golden_bg),
                                                 .limit = shown_float(otp::kGoldenLimit)});
    // The record is dereferenced without a test, so a run with white-balance values must also have
    // a record. The gr_over_gb row is labelled as the reciprocal of the module's gr/gb: a table
    // ratio of 1.25 corresponds to 0.8 here.
    const std::string stored = facts_table(
        {{"is_wbc", integer_text(in.decoded.run.record->items[TAVIK_ITEM_WB])},
         {"r_over_g, b_over_g", integer_text(static_cast<long long>(w.entries)) + " entries each, " +
                                    (w.entries_equal ? "all equal" : "not all equal")},
         {"gr_over_gb stored", float_text(w.grgb) + " (1 / module gr/gb)"}});
    // Unlike the PDAF panel, this headline reports the limit and not the section's verdict.
    const std::string headline = !w.beyond_limit ? badge(tone::good, "within limit") : badge(tone::bad, "beyond limit");
    return panel("panel-white-balance", "White balance", headline, true,
                 "<div class=\"chart-row\"><figure>" + plane +
                     "<figcaption>Module (circle) and golden sample (diamond) on the r/g\u2013b/g plane; the box "
                     "is the golden limit around the golden point.</figcaption></figure><div>" +
                     limit_line(w) + ratio_table(w) + stored + "</div></div>");
}

}  // namespace tavik::otptool
