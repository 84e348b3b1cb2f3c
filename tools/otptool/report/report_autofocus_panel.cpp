// SPDX-License-Identifier: Apache-2.0
// Autofocus: the actuator codes as read and with margin, and the range check.
#include <string>

#include "format/calibration.h"
#include "html_text.h"
#include "report_charts.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// Renders the autofocus values as an axis drawing, a range verdict and a table of codes.
// autofocus_panel first checks that values exist and otherwise hands over to not_decoded_panel.
// The table follows the codes through three stages, as read, with margin and stored, while the
// drawing uses the first two. The verdict is read from out_of_range in both the headline and the
// range line, so the two agree.
std::string codes_table(const autofocus_values& a) {
    return "<table class=\"grid-table\"><thead><tr><th></th><th>Macro</th><th>Infinity</th><th>Starting</th></tr>"
           "</thead><tbody><tr><th>As read</th><td>" +
           integer_text(a.macro_read) + "</td><td>" + integer_text(a.infinity_read) + "</td><td>" +
           integer_text(a.start_read) + "</td></tr><tr><th>With margin</th><td>" + integer_text(a.margined.macro) +
           "</td><td>" + integer_text(a.margined.infinity) + "</td><td>\u2013</td></tr><tr><th>Stored</th><td>" +
           integer_text(a.macro) + "</td><td>" + integer_text(a.infinity) + "</td><td>" + integer_text(a.starting) +
           "</td></tr></tbody></table>";
}

// The stroke and the verdict come from the decoded values and are not worked out again here. The
// note puts the rule into words and takes only the limit from a constant, so a change to the check
// needs a change to this sentence too.
std::string range_line(const autofocus_values& a) {
    return "<p>Stroke (macro \u2212 infinity) " + integer_text(a.stroke) + ": " +
           (!a.out_of_range ? badge(tone::good, "within range")
                            : badge(tone::bad, "out of range") + " (OTP_ERR_AF_RANGE; the codes are stored all the same)") +
           "</p><p class=\"note\">In range means the macro code lies above the infinity code and a fifth of the "
           "stroke stays below " + std::to_string(static_cast<long>(otp::kAfRangeLimit)) + ".</p>";
}

}  // namespace

std::string autofocus_panel(const report_input& in) {
    const std::optional<autofocus_values>& af = in.decoded.values.autofocus;
    // Everything below dereferences the optional, so a missing value has to leave here.
    if (!af) return not_decoded_panel(in, "panel-autofocus", "Autofocus", otp::section_id::autofocus);
    const autofocus_values& a = *af;
    // The codes are plain integers that would be easy to swap, so each is named; designated
    // initialisers must keep the order in which autofocus_codes declares its fields. The start
    // code has no counterpart with margin, hence the dash in the table.
    const std::string axis = autofocus_svg({.infinity = a.infinity_read,
                                            .macro = a.macro_read,
                                            .start_dac = a.start_read,
                                            .margin_infinity = a.margined.infinity,
                                            .margin_macro = a.margined.macro,
                                            .floor = otp::kAfInfinityFloor,
                                            .ceiling = otp::kAfMacroCeiling});
    // Out of range changes only the badge: the panel below still counts as decoded and shows all
    // its codes.
    const std::string headline = !a.out_of_range ? badge(tone::good, "within range") : badge(tone::bad, "out of range");
    return panel("panel-autofocus", "Autofocus", headline, true,
                 "<figure>" + axis +
                     "<figcaption>Infinity and macro codes on the DAC axis, as read and with the margin the driver "
                     "adds; the bar is the stroke between them.</figcaption></figure>" +
                     range_line(a) + codes_table(a) +
                     facts_table({{"is_afc", integer_text(in.decoded.run.record->items[TAVIK_ITEM_AF])}}));
}

}  // namespace tavik::otptool
