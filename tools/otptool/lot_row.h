// SPDX-License-Identifier: Apache-2.0
// One image of a production lot as the lot view sees it: how it was read,
// what the driver published for it, and the calibration values of every
// section the driver accepted. The statistics, the CSV, the summary and the
// page all work from these rows and never from the image or the log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "batch_result.h"
#include "format/otp_layout.h"

namespace tavik::otptool {

// What became of one path: the result kinds of every batch command. A short
// image is decoded and counts as failed.
using lot_kind = result_kind;

// The module-information section's data bytes.
inline constexpr std::size_t kModuleInfoBytes =
    otp::section(otp::section_id::module_info).last - otp::section(otp::section_id::module_info).first + 1;
inline constexpr std::size_t kLscChannels = 4;       // r, gr, gb, b

struct module_info_values {
    uint8_t module_id, year, month, day;  // the stored bytes
    std::array<uint8_t, kModuleInfoBytes> bytes;
};

struct white_balance_values {
    float rg, bg, grgb;                      // r_over_g, b_over_g, gr_over_gb as the driver stored them
    float golden_rg, golden_bg, golden_grgb;  // the golden words as ratios
    float deviation_rg, deviation_bg;
    bool beyond_limit;  // the driver's golden-limit bit
};

struct autofocus_values {
    int32_t infinity_read, macro_read, start_read;  // the signed words as stored in the image
    int32_t infinity, macro;                        // as the driver stored them, with margin
    int32_t stroke;                                 // macro - infinity, as read
    bool out_of_range;                              // the driver's range bit
};

struct lens_shading_values {
    // Per channel, in the order r, gr, gb, b.
    std::array<float, kLscChannels> centre, corner, falloff;  // corner: mean of the four corners; falloff: corner / centre
};

struct pdaf_values {
    double left_mean, right_mean;
};

struct lot_row {
    std::string path;
    std::size_t size = 0;  // bytes read; for a refused file, its length
    lot_kind kind = lot_kind::unreadable;
    bool short_image = false;
    std::optional<uint32_t> otp_status;  // as published; none when the driver published none
    std::string error;                   // why the path is not ok beyond its status bits, or ""
    std::optional<module_info_values> module;
    std::optional<white_balance_values> white_balance;
    std::optional<autofocus_values> autofocus;
    std::optional<lens_shading_values> lens_shading;
    std::optional<pdaf_values> pdaf;
    std::optional<std::array<uint8_t, 32>> sha256;  // of the bytes read
};

}  // namespace tavik::otptool
