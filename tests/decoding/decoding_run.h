// SPDX-License-Identifier: Apache-2.0
// Records, images and results of decoding runs, as the decoding tests set
// them up and read them back.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "driver_harness.h"
#include "otp_image_builder.h"
#include "section_steps.h"

namespace tavik::test {

inline constexpr unsigned char kHostFill = 0xA5;

// A record as a host might hand it over: every byte `fill`, then the image.
std::unique_ptr<eeprom_ctrl> host_record(const uint8_t* buffer, uint32_t num_bytes, unsigned char fill = kHostFill);
std::unique_ptr<eeprom_ctrl> host_record(const otpimage::image& image, unsigned char fill = kHostFill);
// The record keeps a pointer to the image, which must outlive it.
std::unique_ptr<eeprom_ctrl> host_record(otpimage::image&& image, unsigned char fill = kHostFill) = delete;

// Clears the capture, then runs the decode operation: the log and the
// properties then hold this run alone.
void run_decoding(const driver& drv, eeprom_ctrl* ctrl);

// The record's bytes with the buffer pointer cleared, so that records of
// runs over different images compare equal when the driver wrote the same.
std::vector<unsigned char> record_bytes(const eeprom_ctrl& ctrl);
std::vector<unsigned char> member_bytes(const eeprom_ctrl& ctrl, const member_range& range);

// The items words an item report stores now (into a scratch record); its log
// line is dropped from the capture.
std::array<uint32_t, TAVIK_ITEMS_WORDS> reported_items(const driver& drv);

// The good module with one section's flag byte set to `flag`.
otpimage::image with_flag(otp::section_id id, uint8_t flag);

// Stores the big-endian words at their offsets and reseals the section.
otpimage::image with_words(otp::section_id id, std::initializer_list<std::pair<uint32_t, uint16_t>> words);

// A data range filled to the byte sum `sum`: bytes of 255 from its start,
// then the remainder, then zeros.
void fill_to_sum(otpimage::image& img, const otp::section_layout& s, uint32_t sum);

// `pos` of every "s5k2l9_Checksum" line, in order.
std::vector<uint32_t> checksum_positions(const std::vector<entry>& log);

}  // namespace tavik::test
