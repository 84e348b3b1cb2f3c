// SPDX-License-Identifier: Apache-2.0
// The otp_status bits as otptool lists them: the format's bits and labels,
// in image order of the sections they report on, each section's limit bit
// (white_balance_limit, autofocus_range) right after the section's own bit.
// And the decoding of the status the driver publishes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/host_contract.h"
#include "format/otp_layout.h"

namespace tavik::otptool {

using otp::status_bit_name;

namespace detail {

constexpr bool is_section_bit(uint32_t bit) {
    for (const otp::section_layout& s : otp::kSections)
        if (s.status == bit) return true;
    return false;
}

// A bit that is no section's own qualifies the section whose bit comes just
// before it in bit order.
constexpr auto bits_in_section_order() {
    constexpr std::size_t kCount = std::size(otp::kStatusBits);
    std::array<status_bit_name, kCount> out{};
    std::size_t n = 0;
    for (const otp::section_layout& s : otp::kSections)
        for (std::size_t i = 0; i < kCount; ++i) {
            if (otp::kStatusBits[i].bit != s.status) continue;
            out[n++] = otp::kStatusBits[i];
            for (std::size_t j = i + 1; j < kCount && !is_section_bit(otp::kStatusBits[j].bit); ++j)
                out[n++] = otp::kStatusBits[j];
        }
    return out;
}

constexpr bool lists_every_bit_once(const std::array<status_bit_name, std::size(otp::kStatusBits)>& bits) {
    uint32_t seen = 0;
    for (const status_bit_name& b : bits) {
        if (b.bit == 0 || (seen & b.bit) != 0) return false;
        seen |= b.bit;
    }
    return true;
}

}  // namespace detail

inline constexpr auto kStatusBits = detail::bits_in_section_order();
static_assert(detail::lists_every_bit_once(kStatusBits));

// A status value or bit as otptool writes it: "0x04", "0xe0".
std::string status_hex(uint32_t value);

// The labels of the bits set in `status`, in kStatusBits' order, separated
// by spaces: "lens_shading pdaf arcsoft".
std::string failing_labels(uint32_t status);

// otp_status as the driver published it in the main status property ("ok"
// or "fail") and the status value property (its decimal text); empty when
// the run published no status.
std::optional<uint32_t> published_status(std::string_view status, std::string_view value);

}  // namespace tavik::otptool
