// SPDX-License-Identifier: Apache-2.0
#include "part_fill.h"

#include <algorithm>

#include "format/otp_layout.h"
#include "input_file.h"

namespace tavik::otptool {

const char* fill_name(part_fill fill) {
    switch (fill) {
        case part_fill::none:
            return "";
        case part_fill::blank_ff:
            return "0xff";
        case part_fill::blank_00:
            return "0x00";
        case part_fill::not_blank:
            return "not_blank";
    }
    return "";
}

// The first byte picks the value that the rest must match: ff ff 00 gives none, and so does 12 12
// 12. Empty input gives none too, so a caller has to tell it apart from bytes that are not blank.
std::optional<uint8_t> blank_byte(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    const uint8_t first = bytes.front();
    if (first != 0xFF && first != 0x00) return std::nullopt;
    if (!std::all_of(bytes.begin(), bytes.end(), [first](uint8_t b) { return b == first; })) return std::nullopt;
    return first;
}

std::string fill_warning(const std::string& path, std::size_t source_size, part_fill fill) {
    // Returning first also guards the unsigned subtraction below: only a not_blank fill reaches
    // it, and its source_size must be at least otp::kImageSize.
    if (fill != part_fill::not_blank) return "";
    return "warning: " + shown_name(path) + ": the " + std::to_string(source_size - otp::kImageSize) +
           " bytes of the part after the " + std::to_string(otp::kImageSize) +
           "-byte image are neither all 0xff nor all 0x00";
}

part_fill fill_of(std::span<const uint8_t> fill) {
    // Tested before blank_byte, whose empty answer for no bytes would otherwise read as not_blank.
    if (fill.empty()) return part_fill::none;
    const std::optional<uint8_t> blank = blank_byte(fill);
    return !blank ? part_fill::not_blank : *blank == 0xFF ? part_fill::blank_ff : part_fill::blank_00;
}

}  // namespace tavik::otptool
