// SPDX-License-Identifier: Apache-2.0
#include "html_text.h"

#include <cmath>
#include <cstdio>

#include "decode_document.h"
#include "input_file.h"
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

std::string name_html(std::string_view name) {
    return "<bdi>" + escape_html(shown_name(std::string(name))) + "</bdi>";
}

std::string number_text(double d) {
    if (!std::isfinite(d)) return "\u2013";
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    // The shortest decimal that reads back as the same double, as the JSON document writes it.
    return json(d).dump();
}

std::string fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

namespace {

std::string hex(unsigned long v, const char* format) {
    char text[16];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace

std::string float_text(float v) {
    if (!std::isfinite(v)) return "\u2013";
    return number_text(shortest_double(v));
}

std::string integer_text(long long v) { return std::to_string(v); }

std::string hex_byte(std::optional<unsigned long> v) { return v ? hex(*v, "0x%02lx") : "\u2013"; }
std::string hex_word(std::optional<unsigned long> v) { return v ? hex(*v, "0x%04lx") : "\u2013"; }

}  // namespace tavik::otptool
