// The OTP image format of the S5K2L9 Ostrel module: 4954 bytes in six sections,
// each a flag byte, a data range and a big-endian 16-bit checksum word of the
// data range. Offsets are byte offsets from the start of the image; every range
// includes both ends. The driver, the host tools and the tests all read the
// format from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavik::otp {

inline constexpr uint32_t kImageSize = 4954;

enum status_bit : uint32_t {
    OTP_ERR_MODULE_INFO = 0x01,
    OTP_ERR_AWB = 0x02,
    OTP_ERR_AWB_LIMIT = 0x04,
    OTP_ERR_AF = 0x08,
    OTP_ERR_AF_RANGE = 0x10,
    OTP_ERR_PDAF = 0x20,
    OTP_ERR_LSC = 0x40,
    OTP_ERR_ARCSOFT = 0x80,
};

enum class section_id : uint8_t { module_info, white_balance, autofocus, lens_shading, pdaf, arcsoft };
inline constexpr std::size_t kSectionCount = 6;

struct section_layout {
    section_id id;
    const char* name;
    uint32_t flag;       // offset of the flag byte; the section is present only when it is 1
    uint32_t first;      // first byte of the data range
    uint32_t last;       // last byte of the data range
    uint32_t checksum;   // high byte of the checksum word; its low byte is the section's last byte
    uint32_t status;     // otp_status bit for an empty or invalid section
};

// In image order. The decoders run in another order (see the decoding sequence).
inline constexpr section_layout kSections[kSectionCount] = {
    {.id = section_id::module_info,   .name = "module_info",   .flag = 0,    .first = 1,    .last = 40,   .checksum = 41,   .status = OTP_ERR_MODULE_INFO},
    {.id = section_id::white_balance, .name = "white_balance", .flag = 43,   .first = 44,   .last = 79,   .checksum = 80,   .status = OTP_ERR_AWB},
    {.id = section_id::autofocus,     .name = "autofocus",     .flag = 82,   .first = 83,   .last = 102,  .checksum = 103,  .status = OTP_ERR_AF},
    {.id = section_id::lens_shading,  .name = "lens_shading",  .flag = 105,  .first = 106,  .last = 1873, .checksum = 1874, .status = OTP_ERR_LSC},
    {.id = section_id::pdaf,          .name = "pdaf",          .flag = 1876, .first = 1877, .last = 2900, .checksum = 2901, .status = OTP_ERR_PDAF},
    {.id = section_id::arcsoft,       .name = "arcsoft",       .flag = 2903, .first = 2904, .last = 4951, .checksum = 4952, .status = OTP_ERR_ARCSOFT},
};

constexpr const section_layout& section(section_id id) { return kSections[static_cast<std::size_t>(id)]; }
// The section's last byte: the low byte of its checksum word.
constexpr uint32_t section_end(const section_layout& s) { return s.checksum + 1; }

// The six sections tile the image with no gap, header or trailer.
constexpr bool sections_tile_image() {
    uint32_t next = 0;
    for (const section_layout& s : kSections) {
        if (s.flag != next || s.first != s.flag + 1 || s.checksum != s.last + 1) return false;
        next = section_end(s) + 1;
    }
    return next == kImageSize;
}
static_assert(sections_tile_image());

// The stored checksum word of a data range whose unsigned byte sum is `sum`.
// The divisor is 65535, not 65536, and the 1 comes after the reduction.
constexpr uint16_t expected_checksum(uint32_t sum) { return static_cast<uint16_t>(sum % 65535u + 1u); }

// Fields the decoders interpret. Words are big-endian; arrays hold `count` words.
namespace field {
// module information
inline constexpr uint32_t module_id = 1;
inline constexpr uint32_t module_year = 8;
inline constexpr uint32_t module_month = 9;
inline constexpr uint32_t module_day = 10;
// white balance (unsigned words)
inline constexpr uint32_t wb_rg = 56;
inline constexpr uint32_t wb_bg = 58;
inline constexpr uint32_t wb_grgb = 60;
inline constexpr uint32_t wb_golden_rg = 62;
inline constexpr uint32_t wb_golden_bg = 64;
inline constexpr uint32_t wb_golden_grgb = 66;
// autofocus (signed words)
inline constexpr uint32_t af_infinity = 85;
inline constexpr uint32_t af_macro = 89;
inline constexpr uint32_t af_start_dac = 91;
// lens shading: 221 unsigned words per channel
inline constexpr uint32_t lsc_mesh_points = 221;
inline constexpr uint32_t lsc_r_mesh = 106;
inline constexpr uint32_t lsc_gr_mesh = 548;
inline constexpr uint32_t lsc_gb_mesh = 990;
inline constexpr uint32_t lsc_b_mesh = 1432;
// PDAF gain maps and PDCCC
inline constexpr uint32_t pdaf_version = 1877;
inline constexpr uint32_t pdaf_map_width = 1879;
inline constexpr uint32_t pdaf_map_height = 1881;
inline constexpr uint32_t pdaf_map_entries = 221;
inline constexpr uint32_t pdaf_left_map = 1883;
inline constexpr uint32_t pdaf_right_map = 2325;
inline constexpr uint32_t pdaf_pdccc_q_format = 2767;
inline constexpr uint32_t pdaf_pdccc_width = 2769;
inline constexpr uint32_t pdaf_pdccc_height = 2771;
inline constexpr uint32_t pdaf_pdccc_entries = 48;
inline constexpr uint32_t pdaf_pdccc_table = 2773;  // signed words
// arcsoft calibration blob, exported unchanged
inline constexpr uint32_t arcsoft_blob = 2904;
inline constexpr uint32_t arcsoft_blob_size = 2048;
}  // namespace field

static_assert(field::lsc_b_mesh + 2 * field::lsc_mesh_points - 1 == section(section_id::lens_shading).last);
static_assert(field::pdaf_right_map == field::pdaf_left_map + 2 * field::pdaf_map_entries);
static_assert(field::pdaf_pdccc_table + 2 * field::pdaf_pdccc_entries <= section(section_id::pdaf).last);
static_assert(field::arcsoft_blob + field::arcsoft_blob_size - 1 == section(section_id::arcsoft).last);

// Big-endian word from unsigned bytes, high byte first.
constexpr uint16_t word_at(const uint8_t* image, uint32_t offset) {
    return static_cast<uint16_t>((image[offset] << 8) | image[offset + 1]);
}

}  // namespace tavik::otp
