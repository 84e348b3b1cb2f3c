// SPDX-License-Identifier: Apache-2.0
#include "html_text.h"

#include <cmath>
#include <cstdio>

namespace tavik::otptool {

namespace {

struct utf8_prefix {
    std::size_t length;  // bytes taken
    bool valid;          // a whole character, or else a piece that stands for one U+FFFD
};

// The UTF-8 character at the start of `text`. When it is not well formed
// (a stray byte, a sequence cut short, an overlong form, a surrogate, a value
// beyond U+10FFFF), the piece that one replacement character stands for: the
// lead byte and the continuation bytes that could still have followed it, as
// browsers and Python decode it.
utf8_prefix utf8_character(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool fits = i < text.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xbf);
        if (!fits) return {i, false};
    }
    return {length, true};
}

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [length, valid] = utf8_character(text);
        if (!valid) {
            out += "\ufffd";  // bytes that are not UTF-8 (a file name can hold any byte)
            text.remove_prefix(length);
            continue;
        }
        switch (text[0]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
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
