// SPDX-License-Identifier: Apache-2.0
// Text as it goes into the report's HTML: escaped, and numbers written the
// way a person reads them.
#pragma once

#include <string>
#include <string_view>

#include "description.h"

namespace tavik::otptool {

// `text` with & < > " ' replaced by character references, safe both between
// tags and inside a quoted attribute value, and each byte that is not part of
// well-formed UTF-8 replaced by U+FFFD, so that the page stays valid UTF-8.
std::string escape_html(std::string_view text);

// A document value as escaped text: a string as it is, a whole number without
// a fraction, any other number in its shortest form, null as a dash.
std::string value_text(const json& v);

// `v` with `digits` decimals.
std::string fixed(double v, int digits);

// 0x%02x and 0x%04x of a document value; a dash for null.
std::string hex_byte(const json& v);
std::string hex_word(const json& v);

// A document number as a double (0 when it is not a number).
double number(const json& v);

}  // namespace tavik::otptool
