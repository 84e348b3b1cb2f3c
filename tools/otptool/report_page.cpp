// SPDX-License-Identifier: Apache-2.0
#include "report_page.h"

#include "html_text.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// Nothing may be fetched and nothing run: only the inline style sheet.
constexpr const char* kPolicy = "default-src 'none'; style-src 'unsafe-inline'";

// A missing status is neutral and not a failure. The number test has to come first, since
// get<uint32_t>() throws on a null value.
std::string overall(const json& doc) {
    const json& status = member(doc, "otp_status");
    const json& value = member(status, "value");
    if (!value.is_number()) return badge(tone::neutral, "no status published");
    return value.get<uint32_t>() == 0 ? badge(tone::good, "ok")
                                      : badge(tone::bad, "fail " + text_of(member(status, "hex")));
}

// Tests module_id just as module_panel does, so the header and the panel agree on whether the
// module information was decoded.
std::string module_line(const json& doc) {
    const json& m = member(doc, "module_info");
    if (!m.contains("module_id")) return "module information not decoded";
    return "module " + value_text(member(m, "module_id_hex")) + ", made " + value_text(member(m, "date"));
}

// The summary above the panels. When the image is marked short, the size also names the expected
// one, as in "100 bytes (short of 200)".
std::string header(const json& doc) {
    const json& image = member(doc, "image");
    const std::string size =
        value_text(member(image, "size")) + " bytes" +
        (member(image, "short") == true ? " (short of " + value_text(member(image, "expected_size")) + ")" : "");
    return "<header id=\"summary\"><h1>OTP image report " + overall(doc) + "</h1><p><code>" +
           value_text(member(image, "path")) + "</code>, " + size + "; " + module_line(doc) + "</p></header>";
}

}  // namespace

// Puts the whole page together in one string; doc and image travel to each panel in one
// report_input.
std::string report_page(const json& doc, std::span<const uint8_t> image) {
    const report_input in{doc, image};
    // The policy stands ahead of the style element because a policy in a meta tag governs only
    // what follows it. Its single quotes fit inside the double-quoted attribute.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
        std::string(kPolicy) +
        "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>OTP report: " +
        value_text(member(member(doc, "image"), "path")) + "</title><style>" + report_style() +
        "</style></head><body>" + header(doc) + "<main>";
    // The order of this list is the order of the panels on the page. The functions must share one
    // signature, or the element type of the list could not be deduced. Each returns a complete
    // section even when its data was not decoded, so no panel drops out.
    for (auto* render : {sections_panel, status_panel, module_panel, white_balance_panel, autofocus_panel,
                         lens_shading_panel, pdaf_panel, arcsoft_panel, properties_panel, item_report_panel, log_panel})
        page += render(in) + "\n";
    return page + "</main></body></html>\n";
}

}  // namespace tavik::otptool
