// SPDX-License-Identifier: Apache-2.0
// Building OTP images on the host: fields, checksums and a realistic good
// module. Shared by otptool, the tests, the fuzz target and the benchmarks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/otp_layout.h"
#include "format/section_check.h"

namespace tavik::otpimage {

using image = std::vector<uint8_t>;

// An image of kImageSize bytes, every byte `fill` (0xFF is a blank EEPROM).
image blank_image(uint8_t fill = 0xFF);

void put_word(std::span<uint8_t> img, uint32_t offset, uint16_t value);

// Unsigned byte sum of the section's data range.
uint32_t data_sum(std::span<const uint8_t> img, const otp::section_layout& s);
// The checksum word the section's data calls for.
uint16_t computed_checksum(std::span<const uint8_t> img, const otp::section_layout& s);
bool checksum_matches(std::span<const uint8_t> img, const otp::section_layout& s);

// Writes the checksum word that matches the section's data.
void seal(std::span<uint8_t> img, otp::section_id id);
void seal_all(std::span<uint8_t> img);

// A module whose six sections are present and valid, with plausible values:
// white balance close to its golden sample, a shading mesh rising from the
// centre to the corners, autofocus infinity 300 and macro 700, smooth PDAF
// gain maps, and a deterministic arcsoft blob.
image good_module();

}  // namespace tavik::otpimage
