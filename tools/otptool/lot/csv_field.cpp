// SPDX-License-Identifier: Apache-2.0
#include "csv_field.h"

#include <array>
#include <cstring>

namespace tavik::otptool {

namespace {

bool starts_a_formula(std::string_view field) {
    if (field.empty()) return false;
    switch (field.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': case '\'': return true;
    default: return false;
    }
}

// Each byte's two digits, by the byte.
constexpr auto kHexPairs = [] {
    constexpr char kDigits[] = "0123456789abcdef";
    std::array<char, 512> pairs{};
    for (std::size_t b = 0; b < 256; ++b) {
        pairs[2 * b] = kDigits[b >> 4];
        pairs[2 * b + 1] = kDigits[b & 15];
    }
    return pairs;
}();

}  // namespace

void write_hex(char* out, const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 2 * i, &kHexPairs[2 * std::size_t{bytes[i]}], 2);
}

void append_csv_text(std::string& line, std::string_view text) {
    // A NUL byte, which CSV readers refuse, is shown as U+FFFD, as a byte
    // that is not UTF-8 is.
    std::string replaced;
    if (text.find('\0') != std::string_view::npos) {
        for (const char c : text) c == '\0' ? replaced += "\xEF\xBF\xBD" : replaced += c;
        text = replaced;
    }
    const std::string_view field = text;
    const bool prefixed = starts_a_formula(field);
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (prefixed) line += '\'';
        line += field;
        return;
    }
    line += '"';
    if (prefixed) line += '\'';
    for (const char c : field) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

}  // namespace tavik::otptool
