// SPDX-License-Identifier: Apache-2.0
#include "section_steps.h"

#include <cstdio>
#include <stdexcept>

namespace tavik::test {

namespace {

using otp::section_id;

// Holds the expected log lines and record members for each section decoder, and builds the line
// sequences a decoding run should log. A test takes a step from the table, by order or by id, and
// joins its opening lines with checksum lines and the lines that open and close the run. The texts
// must match the driver's output to the character, newline included, because entries are compared
// whole. The helper below turns a start and an end offset into a start and a length, so 8 and 20
// give 8 and 12.
constexpr member_range span(std::size_t first, std::size_t end) { return {first, end - first}; }

// Rows stand in the order the decoders run, and their fields are positional. A range goes from the
// offset of its first member to the end of its last, so it covers whatever lies between them, and
// moving members in eeprom_ctrl changes what it spans. The vector is filled at start-up, so static
// initialisers in other source files must not rely on it.
const std::vector<section_step> kRunningOrder = {
    {section_id::module_info, fn::module_info, full(fn::module_info, "Enter\n"), false,
     full(fn::module_info, "empty module info!\n"),
     full(fn::module_info, "s5k2l9_failed: module info invalid data\n"), otp::OTP_ERR_MODULE_INFO, std::nullopt,
     std::nullopt},
    {section_id::white_balance, fn::white_balance, full(fn::white_balance, "Enter\n"), false,
     full(fn::white_balance, "AWB : empty\n"), full(fn::white_balance, "s5k2l9_failed: awb data invalid data\n"),
     otp::OTP_ERR_AWB, TAVIK_ITEM_WB,
     span(offsetof(eeprom_ctrl, r_over_g), offsetof(eeprom_ctrl, gr_over_gb) + sizeof(float))},
    {section_id::lens_shading, fn::lens_shading, full(fn::lens_shading, "Enter\n"), false,
     full(fn::lens_shading, "s5k2l9_failed LSC : empty\n"),
     full(fn::lens_shading, "s5k2l9_failed: lsc data invalid data\n"), otp::OTP_ERR_LSC, TAVIK_ITEM_LSC,
     member_range{offsetof(eeprom_ctrl, lsc_tables), sizeof(eeprom_ctrl::lsc_tables)}},
    {section_id::autofocus, fn::autofocus, full(fn::autofocus, "Enter\n"), false, full(fn::autofocus, "AF : empty\n"),
     full(fn::autofocus, "s5k2l9_failed: af data invalid data\n"), otp::OTP_ERR_AF, TAVIK_ITEM_AF,
     span(offsetof(eeprom_ctrl, macro_dac), offsetof(eeprom_ctrl, starting_dac) + sizeof(int16_t))},
    {section_id::pdaf, fn::pdaf, brief(fn::pdaf, "Enter\n"), true, full(fn::pdaf, "pdaf : empty\n"),
     full(fn::pdaf, "s5k2l9_failed: pdaf data invalid data\n"), otp::OTP_ERR_PDAF, std::nullopt,
     span(offsetof(eeprom_ctrl, pdaf_gain), offsetof(eeprom_ctrl, pdccc) + sizeof(pdccc_block))},
    {section_id::arcsoft, fn::arcsoft, full(fn::arcsoft, "arcsoft Enter\n"), false,
     full(fn::arcsoft, "arcsoft : empty\n"), full(fn::arcsoft, "arcsoft data invalid data\n"), otp::OTP_ERR_ARCSOFT,
     std::nullopt, std::nullopt},
};

}  // namespace

const std::vector<section_step>& running_order() { return kRunningOrder; }

// Returns a reference into the table, valid for the rest of the program. An id without a row is a
// mistake in the test code, hence the exception instead of a test failure.
const section_step& step_for(otp::section_id id) {
    for (const section_step& s : kRunningOrder)
        if (s.id == id) return s;
    throw std::logic_error("no step for a section");
}

// The flag line follows the enter line only for steps that log it; a flag of 0x01 prints as "0x1",
// without padding.
std::vector<entry> opening_lines(const section_step& s, uint8_t flag) {
    std::vector<entry> out = {s.enter};
    if (s.logs_flag) {
        char text[32];
        std::snprintf(text, sizeof text, "xnnn => flag=0x%x\n", unsigned{flag});
        out.push_back(full(s.decoder, text));
    }
    return out;
}

std::vector<entry> cut_step_lines(const section_step& s) { return {s.enter, s.invalid}; }

// A mismatch is shown only by the absence of the "good" line: 4 lines when the sums agree, 3 when
// they do not. The two formats differ before "buf", a comma in one and a space in the other.
std::vector<entry> checksum_lines(uint32_t pos, uint32_t sum, uint8_t high_byte, bool good) {
    char summary[128], match[128];
    std::snprintf(summary, sizeof summary, "s5k2l9_Checksum, pos:%u, sum:%u,buf: %u\n", pos, sum, unsigned{high_byte});
    std::snprintf(match, sizeof match, "s5k2l9_eeprom_Checksum good, pos:%u, sum:%u buf: %u\n", pos, sum,
                  unsigned{high_byte});
    std::vector<entry> out = {full(fn::checksum, "Enter\n"), full(fn::checksum, summary)};
    if (good) out.push_back(full(fn::checksum, match));
    out.push_back(full(fn::checksum, "Exit\n"));
    return out;
}

// The position logged is the section's checksum offset, and the byte stored there is the one
// logged as "buf".
std::vector<entry> checksum_lines_of(const otpimage::image& img, const otp::section_layout& s, bool good) {
    return checksum_lines(s.checksum, otpimage::data_sum(img, s), img[s.checksum], good);
}

std::vector<entry> opening_of_run(uint32_t num_bytes) {
    // The count is printed with "%d", as a signed 32-bit number.
    char total[64];
    // The cast makes large counts negative, so 0xFFFFFFFF prints as -1, whereas the short-buffer
    // line below prints its count unsigned.
    std::snprintf(total, sizeof total, "Total bytes in OTP buffer: %d\n", static_cast<int32_t>(num_bytes));
    std::vector<entry> out = {full(fn::sequence, "tavik_s5k2l9_ostrel_eeprom_format_calibration_data\n"),
                              full(fn::sequence, "Enter\n"), full(fn::sequence, total)};
    // A count of exactly kImageSize is long enough and adds no line.
    if (num_bytes < otp::kImageSize) {
        char short_line[96];
        std::snprintf(short_line, sizeof short_line, "OTP buffer too short: %u bytes, need %u\n", num_bytes,
                      otp::kImageSize);
        out.push_back(full(fn::sequence, short_line));
    }
    return out;
}

// A run with status 0 closes without a line; otherwise the status is in hex, so 10 prints as
// "0xa", unlike the decimal status property.
std::vector<entry> closing_of_run(uint32_t otp_status) {
    if (otp_status == 0) return {};
    char text[48];
    std::snprintf(text, sizeof text, "failed. OTP ERROR. 0x%x\n", otp_status);
    return {full(fn::sequence, text)};
}

}  // namespace tavik::test
