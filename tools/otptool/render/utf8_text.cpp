// SPDX-License-Identifier: Apache-2.0
#include "utf8_text.h"

namespace tavik::otptool {

namespace {

struct utf8_prefix {
    std::size_t length;  // bytes taken
    bool valid;          // a whole character, or else a piece that stands for one U+FFFD
};

// The UTF-8 character at the start of `text`, or the maximal subpart that
// one replacement character stands for.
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
        if (lead == 0xe0) low = 0xa0;   // no overlong form
        if (lead == 0xed) high = 0x9f;  // no surrogate
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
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

std::string utf8_repaired(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [length, valid] = utf8_character(text);
        if (valid) out.append(text.substr(0, length));
        else out += "\xEF\xBF\xBD";
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace tavik::otptool
