// SPDX-License-Identifier: Apache-2.0
#include "csv_field.h"

namespace tavik::otptool {

namespace {

bool starts_a_formula(std::string_view field) {
    if (field.empty()) return false;
    switch (field.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': case '\'': return true;
    default: return false;
    }
}

}  // namespace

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
