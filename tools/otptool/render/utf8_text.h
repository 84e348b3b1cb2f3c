// SPDX-License-Identifier: Apache-2.0
// Paths are bytes; every output but the image itself is UTF-8 text: the
// decode's JSON and text, the pages, the lot's CSV and summary.
#pragma once

#include <string>
#include <string_view>

namespace tavik::otptool {

// `text` with each piece that is not well-formed UTF-8 (a stray byte, a
// sequence cut short, an overlong form, a surrogate, a value beyond
// U+10FFFF) replaced by one U+FFFD: the lead byte and the continuation bytes
// that could still have followed it, the maximal subpart, as browsers and
// Python decode it.
std::string utf8_repaired(std::string_view text);

}  // namespace tavik::otptool
