// SPDX-License-Identifier: Apache-2.0
// Text as it goes into the report's HTML: escaped, and numbers written the
// way a person reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavik::otptool {

// `text` with & < > " ' replaced by character references, safe both between
// tags and inside a quoted attribute value, and each byte that is not part of
// well-formed UTF-8 repaired (utf8_repaired), so that the page stays valid UTF-8.
std::string escape_html(std::string_view text);

// A file name as a page shows it: escaped as a terminal shows it (control
// and format characters as \x1b, \u202e) and isolated in <bdi>, so that no
// name reorders the text around it.
std::string name_html(std::string_view name);

// A number as the decode document writes it: a whole number without a
// fraction, any other in its shortest form; a dash when it is not finite.
std::string number_text(double v);

// `v` with `digits` decimals.
std::string fixed(double v, int digits);

// Values of the typed decode as the document writes them: a float as its
// shortest decimal (a dash when not finite), a whole number without a
// fraction; a dash for none. 0x%02x and 0x%04x for bytes and words.
std::string float_text(float v);
std::string integer_text(long long v);
template <typename T>
std::string optional_text(const std::optional<T>& v) {
    return v ? integer_text(static_cast<long long>(*v)) : "\u2013";
}
std::string hex_byte(std::optional<unsigned long> v);
std::string hex_word(std::optional<unsigned long> v);

}  // namespace tavik::otptool
