// SPDX-License-Identifier: Apache-2.0
// Accepting a section: its length, its flag byte and its checksum word, as a
// pure function of the image. The driver logs its checksum lines around the
// result; otptool shows it.
#pragma once

#include <cstdint>

#include "format/otp_layout.h"

namespace tavik::otp {

// The stored checksum word of a data range whose unsigned byte sum is `sum`.
// The divisor is 65535, not 65536, and the 1 comes after the reduction.
constexpr uint16_t expected_checksum(uint32_t sum) { return static_cast<uint16_t>(sum % 65535u + 1u); }

struct checksum_result {
    uint32_t sum;       // unsigned byte sum of first..last
    uint16_t stored;    // the word at the checksum offset, high byte first
    uint16_t computed;  // the word the data calls for
    constexpr bool matches() const { return stored == computed; }
};

// The checksum of the data range first..last against the word stored at `pos`.
constexpr checksum_result checksum_of(const uint8_t* image, uint32_t first, uint32_t last, uint32_t pos) {
    uint32_t sum = 0;
    for (uint32_t offset = first; offset <= last; ++offset) sum += image[offset];
    return {.sum = sum, .stored = word_at(image, pos), .computed = expected_checksum(sum)};
}

constexpr checksum_result checksum_of(const uint8_t* image, const section_layout& s) {
    return checksum_of(image, s.first, s.last, s.checksum);
}

enum class section_verdict : uint8_t { accepted, empty, invalid };

struct section_acceptance {
    section_verdict verdict;
    bool in_image;          // the section, through the low byte of its checksum word, lies in the image
    bool checksum_compared; // the flag byte was 1, so the checksum was compared
    uint8_t flag;           // the flag byte, when the section lies in the image
    checksum_result checksum;  // when the checksum was compared
};

// Whether the section lies inside an image of `size` bytes. A section that
// does not is never read.
constexpr bool section_in_image(uint32_t size, const section_layout& s) { return section_end(s) < size; }

// The whole acceptance, in order: length, then flag (exactly 1), then
// checksum. A section cut off by a short image is invalid, and nothing of it
// is read.
constexpr section_acceptance accept_section(const uint8_t* image, uint32_t size, const section_layout& s) {
    section_acceptance a{.verdict = section_verdict::invalid, .in_image = false, .checksum_compared = false,
                         .flag = 0, .checksum = {}};
    if (!section_in_image(size, s)) return a;
    a.in_image = true;
    a.flag = image[s.flag];
    if (a.flag != 1) {
        a.verdict = section_verdict::empty;
        return a;
    }
    a.checksum_compared = true;
    a.checksum = checksum_of(image, s);
    a.verdict = a.checksum.matches() ? section_verdict::accepted : section_verdict::invalid;
    return a;
}

constexpr section_acceptance accept_section(const uint8_t* image, uint32_t size, section_id id) {
    return accept_section(image, size, section(id));
}

}  // namespace tavik::otp
