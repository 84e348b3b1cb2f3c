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
    // One look at every byte: whether it holds a NUL, and whether it must be quoted.
    bool nul = false, quoted = false;
    for (const char c : text) {
        nul |= c == '\0';
        quoted |= c == ',' || c == '"' || c == '\r' || c == '\n';
    }
    // A NUL byte, which CSV readers refuse, is shown as U+FFFD, as a byte
    // that is not UTF-8 is.
    std::string replaced;
    if (nul) {
        for (const char c : text) c == '\0' ? replaced += "\xEF\xBF\xBD" : replaced += c;
        text = replaced;
    }
    const bool prefixed = starts_a_formula(text);
    if (!quoted) {
        if (prefixed) line += '\'';
        line += text;
        return;
    }
    line += '"';
    if (prefixed) line += '\'';
    for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos; text.remove_prefix(quote + 1)) {
        line.append(text.substr(0, quote + 1));
        line += '"';
    }
    line += text;
    line += '"';
}

}  // namespace tavik::otptool
