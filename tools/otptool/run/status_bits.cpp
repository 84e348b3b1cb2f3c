// SPDX-License-Identifier: Apache-2.0
#include "status_bits.h"

#include <charconv>

namespace tavik::otptool {

std::string status_hex(uint32_t value) {
    char text[2 + 8] = {'0', 'x', '0'};
    // At least two digits: a status below 0x10 after a zero.
    char* const digits = text + (value < 0x10 ? 3 : 2);
    char* const end = std::to_chars(digits, text + sizeof text, value, 16).ptr;
    return std::string(text, end);
}

std::string failing_labels(uint32_t status) {
    std::string out;
    for (const status_bit_name& b : kStatusBits) {
        if ((status & b.bit) == 0) continue;
        if (!out.empty()) out += ' ';
        out += b.label;
    }
    return out;
}

std::optional<uint32_t> published_status(std::string_view status, std::string_view value) {
    if (status == otp::kStatusOk) return 0u;
    if (status != otp::kStatusFail) return std::nullopt;
    int32_t decimal = 0;  // the driver formats the word with %d
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), decimal);
    // The whole text must be a number: "12x" and an empty text give no status, not 12 or 0.
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    // A word with its top bit set arrives as negative; -1 becomes 0xffffffff again.
    return static_cast<uint32_t>(decimal);
}

}  // namespace tavik::otptool
