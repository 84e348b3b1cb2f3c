// SPDX-License-Identifier: Apache-2.0
#include "otp_image_builder.h"

#include <cmath>

namespace tavik::otpimage {

using otp::section;
using otp::section_id;
namespace field = otp::field;

// Builds OTP images in memory in three layers: a uniform fill, big-endian field writes at the
// layout's offsets, and checksum words computed from the data already written. The fill functions
// set a section's flag and values but leave its checksum word alone, which is why good_module
// seals last. A later change to a section's data needs another seal call. The buffers passed in
// must reach every offset used, as indexing is unchecked.
image blank_image(uint8_t fill) { return image(otp::kImageSize, fill); }

// High byte first: 566 is 0x0236 and is stored as 02, then 36. Both offset and offset + 1 must lie
// inside img.
void put_word(std::span<uint8_t> img, uint32_t offset, uint16_t value) {
    img[offset] = static_cast<uint8_t>(value >> 8);
    img[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

uint32_t data_sum(std::span<const uint8_t> img, const otp::section_layout& s) {
    return otp::checksum_of(img.data(), s).sum;
}

uint16_t computed_checksum(std::span<const uint8_t> img, const otp::section_layout& s) {
    return otp::checksum_of(img.data(), s).computed;
}

bool checksum_matches(std::span<const uint8_t> img, const otp::section_layout& s) {
    return otp::checksum_of(img.data(), s).matches();
}

void seal(std::span<uint8_t> img, section_id id) {
    const otp::section_layout& s = section(id);
    put_word(img, s.checksum, computed_checksum(img, s));
}

void seal_all(std::span<uint8_t> img) {
    for (const otp::section_layout& s : otp::kSections) seal(img, s.id);
}

namespace {

// Shading gain at mesh point k: 1.0x at the centre rising to about 3x in the
// corners, in the 10-bit fixed point the module stores (1024 = 1.0).
uint16_t shading_gain(uint32_t k, double channel_scale) {
    // k counts row by row. Column and row are scaled to -1..1, so k = 110 (column 8, row 6) gives
    // x = y = 0, and k = 0 gives x = y = -1 with r2 = 1.
    const double x = (static_cast<double>(k % 17) - 8.0) / 8.0;
    const double y = (static_cast<double>(k / 17) - 6.0) / 6.0;
    const double r2 = (x * x + y * y) / 2.0;
    // The centre is 1024 for every channel. A corner is 3072 at scale 1.00 and 2662 at 0.80, well
    // inside 16 bits.
    return static_cast<uint16_t>(std::lround(1024.0 * (1.0 + 2.0 * channel_scale * r2)));
}

// PDAF gain map entry: a gentle left-to-right slope around 512.
uint16_t pdaf_gain(uint32_t k, int direction) {
    const int column = static_cast<int>(k % 17) - 8;
    const int row = static_cast<int>(k / 17) - 6;
    // For k = 0 (column -8, row -6) direction +1 gives 512 - 48 + 36 = 500 and -1 gives 596. The
    // result stays within 464..596, so the unsigned cast loses nothing.
    return static_cast<uint16_t>(512 + direction * 6 * column + row * row);
}

void fill_module_info(image& img) {
    img[section(section_id::module_info).flag] = 1;
    img[field::module_id] = 0x2A;
    img[field::module_year] = 26;
    img[field::module_month] = 3;
    img[field::module_day] = 14;
}

void fill_white_balance(image& img) {
    img[section(section_id::white_balance).flag] = 1;
    put_word(img, field::wb_rg, 566);          // r/g 0.5528
    put_word(img, field::wb_bg, 633);          // b/g 0.6183
    put_word(img, field::wb_grgb, 1022);       // gr/gb 0.9985
    put_word(img, field::wb_golden_rg, 560);   // golden r/g 0.5469
    put_word(img, field::wb_golden_bg, 640);   // golden b/g 0.6251
    put_word(img, field::wb_golden_grgb, 1023);
}

void fill_autofocus(image& img) {
    img[section(section_id::autofocus).flag] = 1;
    put_word(img, field::af_infinity, 300);
    put_word(img, field::af_macro, 700);
    put_word(img, field::af_start_dac, 250);
}

void fill_lens_shading(image& img) {
    img[section(section_id::lens_shading).flag] = 1;
    for (uint32_t k = 0; k < field::lsc_mesh_points; ++k) {
        put_word(img, field::lsc_r_mesh + 2 * k, shading_gain(k, 1.00));
        put_word(img, field::lsc_gr_mesh + 2 * k, shading_gain(k, 0.80));
        put_word(img, field::lsc_gb_mesh + 2 * k, shading_gain(k, 0.81));
        put_word(img, field::lsc_b_mesh + 2 * k, shading_gain(k, 0.90));
    }
}

void fill_pdaf(image& img) {
    img[section(section_id::pdaf).flag] = 1;
    put_word(img, field::pdaf_version, 1);
    put_word(img, field::pdaf_map_width, 17);
    put_word(img, field::pdaf_map_height, 13);
    for (uint32_t k = 0; k < field::pdaf_map_entries; ++k) {
        put_word(img, field::pdaf_left_map + 2 * k, pdaf_gain(k, +1));
        put_word(img, field::pdaf_right_map + 2 * k, pdaf_gain(k, -1));
    }
    put_word(img, field::pdaf_pdccc_q_format, 10);
    put_word(img, field::pdaf_pdccc_width, 8);
    put_word(img, field::pdaf_pdccc_height, 6);
    // k is made an int so that the subtraction can go negative: each row runs from -140 to 140 in
    // steps of 40. The casts keep the two's-complement bits, so -140 is stored as 0xFF74.
    for (uint32_t k = 0; k < field::pdaf_pdccc_entries; ++k)
        put_word(img, field::pdaf_pdccc_table + 2 * k, static_cast<uint16_t>(static_cast<int16_t>(40 * (int(k) % 8) - 140)));
}

void fill_arcsoft(image& img) {
    img[section(section_id::arcsoft).flag] = 1;
    uint32_t state = 0x5A2Cu;
    for (uint32_t k = 0; k < field::arcsoft_blob_size; ++k) {
        state = state * 1103515245u + 12345u;  // deterministic filler
        // Bits 16 to 23 are used because the low bits of a generator that wraps at a power of two
        // repeat after short periods.
        img[field::arcsoft_blob + k] = static_cast<uint8_t>(state >> 16);
    }
}

}  // namespace

image good_module() {
    // Bytes that no fill function writes stay zero and add nothing to the sums.
    image img = blank_image(0x00);
    fill_module_info(img);
    fill_white_balance(img);
    fill_autofocus(img);
    fill_lens_shading(img);
    fill_pdaf(img);
    fill_arcsoft(img);
    seal_all(img);
    return img;
}

}  // namespace tavik::otpimage
