// SPDX-License-Identifier: Apache-2.0
#include "report_page.h"

#include "html_text.h"
#include "production_day.h"
#include "input_file.h"
#include "report_panels.h"
#include "status_bits.h"

#include <cstdio>

namespace tavik::otptool {

namespace {

// Nothing may be fetched and nothing run: only the inline style sheet.
constexpr const char* kPolicy = "default-src 'none'; style-src 'unsafe-inline'";

std::string overall(const run_result& run) {
    // A missing status leaves nothing to dereference, so this test comes first. It shows as
    // neutral, 0 as good, and other values as bad with their hex text.
    if (!run.otp_status) return badge(tone::neutral, "no status published");
    return *run.otp_status == 0 ? badge(tone::good, "ok") : badge(tone::bad, "fail " + status_hex(*run.otp_status));
}

std::string module_line(const calibration_values& values) {
    const std::optional<module_info_values>& m = values.module;
    if (!m) return "module information not decoded";
    // snprintf stops at 63 characters; the wording for a missing date takes 37 with a two-digit
    // id.
    char text[64];
    // Held in a named variable because snprintf reads its c_str() below; the text of a temporary
    // would be gone by then.
    const std::optional<std::string> date = date_text(date_of(*m));
    std::snprintf(text, sizeof text, "module 0x%02x, %s%s", m->module_id, date ? "made " : "no valid production date",
                  date ? date->c_str() : "");
    return text;
}

std::string header(const decode_result& d) {
    const run_result& run = d.run;
    const std::string size = integer_text(static_cast<long long>(run.image.size())) + " bytes" +
                             (run.short_image() ? " (short of " + integer_text(otp::kImageSize) + ")" : "");
    return "<header id=\"summary\"><h1>OTP image report " + overall(run) + "</h1><p><code>" + name_html(run.path) +
           "</code>, " + size + "; " + module_line(d.values) + "</p></header>";
}

}  // namespace

std::string report_page(const decode_result& decoded) {
    const report_input in{decoded};
    // The path is escaped before it enters the title, while report_style() goes in as it is, since
    // it has to stay CSS.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
        std::string(kPolicy) +
        "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>OTP report: " +
        escape_html(shown_name(decoded.run.path)) + "</title><style>" + report_style() + "</style></head><body>" + header(decoded) +
        "<main>";
    // The list fixes the order of the panels on the page. The loop variable is deduced as one
    // function pointer type, so a new panel must take const report_input& and return std::string
    // like the others.
    for (auto* render : {sections_panel, status_panel, module_panel, white_balance_panel, autofocus_panel,
                         lens_shading_panel, pdaf_panel, arcsoft_panel, properties_panel, item_report_panel, log_panel})
        page += render(in) + "\n";
    return page + "</main></body></html>\n";
}

}  // namespace tavik::otptool
