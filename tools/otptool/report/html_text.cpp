#include "html_text.h"

#include <cmath>
#include <cstdio>

#include "utf8_text.h"

namespace tavik::otptool {

std::string escape_html(std::string_view text) {
    // Bytes that are not UTF-8 first (a file name can hold any byte); U+FFFD needs no escape.
    const std::string repaired = utf8_repaired(text);
    std::string out;
    out.reserve(repaired.size());
    for (const char c : repaired) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string value_text(const json& v) {
    if (v.is_null()) return "\u2013";
    if (v.is_string()) return escape_html(v.get<std::string>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return std::to_string(static_cast<long long>(d));
    }
    return escape_html(v.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

namespace {

std::string hex(const json& v, const char* format) {
    if (!v.is_number()) return "\u2013";
    char text[16];
    std::snprintf(text, sizeof text, format, v.get<unsigned long>());
    return text;
}

}  // namespace

std::string hex_byte(const json& v) { return hex(v, "0x%02lx"); }
std::string hex_word(const json& v) { return hex(v, "0x%04lx"); }

double number(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

}  // namespace tavik::otptool
