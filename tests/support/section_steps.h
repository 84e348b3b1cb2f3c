// SPDX-License-Identifier: Apache-2.0
// The lines of a decoding run that do not depend on the sections' contents:
// the sequence's own opening and closing lines, the checksum routine's lines,
// and each section's step with the lines it opens with, its empty and
// invalid-data messages, the status bit it costs when rejected, the items
// word of its validity flag and the record members it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "driver_log.h"
#include "format/otp_layout.h"
#include "otp_image_builder.h"

namespace tavik::test {

// A byte range of eeprom_ctrl.
struct member_range {
    std::size_t offset;
    std::size_t size;
};

struct section_step {
    otp::section_id id;
    const char* decoder;
    entry enter;                                  // the step's first line
    bool logs_flag;                               // the PDAF step logs its flag byte before testing it
    entry empty;
    entry invalid;
    uint32_t status;                              // otp_status bit of an empty or invalid section
    std::optional<std::size_t> item;              // items word of the validity flag
    std::optional<member_range> members;          // what an accepted section writes
};

// The six steps in running order (not image order).
const std::vector<section_step>& running_order();
const section_step& step_for(otp::section_id id);

// The lines a step logs before its section's checksum: its first line, and
// the flag line where it has one.
std::vector<entry> opening_lines(const section_step& s, uint8_t flag);

// The lines of a step that never reads its section because the image ends
// before the section's last byte.
std::vector<entry> cut_step_lines(const section_step& s);

// The checksum routine's lines for one call: Enter, the sum line, the "good"
// line only when `good`, Exit.
std::vector<entry> checksum_lines(uint32_t pos, uint32_t sum, uint8_t high_byte, bool good);
// The same for section `s` of `img` as it stands.
std::vector<entry> checksum_lines_of(const otpimage::image& img, const otp::section_layout& s, bool good);

// The sequence's own lines that open every run that passes the record check.
std::vector<entry> opening_of_run(uint32_t num_bytes);
// The sequence's last line: none for status 0, else the status in hex.
std::vector<entry> closing_of_run(uint32_t otp_status);

}  // namespace tavik::test
