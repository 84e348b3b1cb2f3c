// SPDX-License-Identifier: Apache-2.0
#include "module_bytes.h"

#include <bit>
#include <charconv>
#include <limits>

namespace tavik::otptool::history {

// Every NaN, whatever its sign or payload, is written as kAbsentValueBits, so an absent value has
// one encoding; 1.0f goes out as 3f 80 00 00.
void put_value(float v, uint8_t* out) {
    const uint32_t bits = v == v ? std::bit_cast<uint32_t>(v) : kAbsentValueBits;
    for (std::size_t k = 0; k < kBytesPerValue; ++k) out[k] = static_cast<uint8_t>(bits >> (8 * (kBytesPerValue - 1 - k)));
}

// An empty text is one absent value, not none. "1.5,,2" appends 12 bytes: 3fc00000, 7fc00000,
// 40000000. On false, the fields before the bad one are already in `out`.
bool values_from_text(std::string_view text, std::vector<uint8_t>& out) {
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view field = text.substr(0, comma);
        float v = std::numeric_limits<float>::quiet_NaN();
        if (!field.empty()) {
            const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v);
            if (error != std::errc() || end != field.data() + field.size() || v != v) return false;
        }
        out.resize(out.size() + kBytesPerValue);
        put_value(v, out.data() + out.size() - kBytesPerValue);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

bool bytes_from_hex(std::string_view hex, std::vector<uint8_t>& out) {
    if (hex.size() % 2) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        uint8_t byte = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
        // from_chars stops quietly at a non-digit that follows a digit, so "1g" is caught only by
        // the comparison of `end`.
        if (error != std::errc() || end != hex.data() + i + 2) return false;
        out.push_back(byte);
    }
    return true;
}

}  // namespace tavik::otptool::history
