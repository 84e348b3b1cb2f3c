// SPDX-License-Identifier: Apache-2.0
// Autofocus: the actuator codes as read and with margin, and the range check.
#include <string>

#include "format/calibration.h"
#include "html_text.h"
#include "report_charts.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// Chart codes are whole numbers, so a fraction in the document is cut toward zero: 512.9 becomes
// 512. The tables print the document's own value through value_text and do not pass through here.
long code(const json& v) { return static_cast<long>(number(v)); }

// The three rows read different key names for the same quantities: macro, infinity and start_dac
// as read, but macro_dac, infinity_dac and starting_dac as stored. The margin row has a dash under
// Starting because no margin is looked up for that code. A margin code absent from the document is
// not replaced here, unlike in the chart.
std::string codes_table(const json& af) {
    const json &read = member(af, "as_read"), &margin = member(af, "with_margin"), &stored = member(af, "stored");
    return "<table class=\"grid-table\"><thead><tr><th></th><th>Macro</th><th>Infinity</th><th>Starting</th></tr>"
           "</thead><tbody><tr><th>As read</th><td>" +
           value_text(member(read, "macro")) + "</td><td>" + value_text(member(read, "infinity")) + "</td><td>" +
           value_text(member(read, "start_dac")) + "</td></tr><tr><th>With margin</th><td>" +
           value_text(member(margin, "macro")) + "</td><td>" + value_text(member(margin, "infinity")) +
           "</td><td>\u2013</td></tr><tr><th>Stored</th><td>" + value_text(member(stored, "macro_dac")) + "</td><td>" +
           value_text(member(stored, "infinity_dac")) + "</td><td>" + value_text(member(stored, "starting_dac")) +
           "</td></tr></tbody></table>";
}

// Repeats the verdict of the panel's headline with the stroke beside it, and adds the error name
// when the verdict is anything but "within". The limit in the note comes from otp::kAfRangeLimit,
// so the text follows the constant, with any fraction dropped by the cast.
std::string range_line(const json& af) {
    const bool within = member(af, "range_verdict") == "within";
    return "<p>Stroke (macro \u2212 infinity) " + value_text(member(af, "stroke")) + ": " +
           (within ? badge(tone::good, "within range")
                   : badge(tone::bad, "out of range") + " (OTP_ERR_AF_RANGE; the codes are stored all the same)") +
           "</p><p class=\"note\">In range means the macro code lies above the infinity code and a fifth of the "
           "stroke stays below " + std::to_string(static_cast<long>(otp::kAfRangeLimit)) + ".</p>";
}

}  // namespace

std::string autofocus_panel(const report_input& in) {
    const json& af = member(in.doc, "autofocus");
    // The as_read object marks a decoded section. Without it the panel turns into the not-decoded
    // form, which takes its explanation from the "autofocus" row of the section table. contains()
    // is false on a null value too, so a document with no autofocus entry also ends here.
    if (!af.contains("as_read")) return not_decoded_panel(in, "panel-autofocus", "Autofocus", "autofocus");
    const json &read = member(af, "as_read"), &stored = member(af, "stored");
    const json& margin = member(af, "with_margin");
    // The chart needs a number for both margin codes, so each one missing from with_margin falls
    // back by itself to the stored code. With only macro present, for example, the chart takes
    // macro from with_margin and infinity from stored.
    const json& margin_macro = margin.contains("macro") ? member(margin, "macro") : member(stored, "macro_dac");
    const json& margin_infinity =
        margin.contains("infinity") ? member(margin, "infinity") : member(stored, "infinity_dac");
    // Designated initialisers have to follow the order in which the struct declares its fields, so
    // a reordering there must be repeated here. The floor and ceiling come from the format's
    // constants, not from the document.
    const std::string axis = autofocus_svg({.infinity = code(member(read, "infinity")),
                                            .macro = code(member(read, "macro")),
                                            .start_dac = code(member(read, "start_dac")),
                                            .margin_infinity = code(margin_infinity),
                                            .margin_macro = code(margin_macro),
                                            .floor = otp::kAfInfinityFloor,
                                            .ceiling = otp::kAfMacroCeiling});
    // The same test as in range_line; the two have to stay alike or the headline would contradict
    // the body.
    const std::string headline =
        member(af, "range_verdict") == "within" ? badge(tone::good, "within range") : badge(tone::bad, "out of range");
    return panel("panel-autofocus", "Autofocus", headline, true,
                 "<figure>" + axis +
                     "<figcaption>Infinity and macro codes on the DAC axis, as read and with the margin the driver "
                     "adds; the bar is the stroke between them.</figcaption></figure>" +
                     range_line(af) + codes_table(af) + facts_table({{"is_afc", value_text(member(af, "is_afc"))}}));
}

}  // namespace tavik::otptool
