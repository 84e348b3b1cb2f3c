// SPDX-License-Identifier: Apache-2.0
// The calibration values of one run, built once from its result: what the
// driver stored in the record, the words as the image holds them, and the
// format's own arithmetic for what the driver does not store (golden ratios,
// deviations, margined codes). A section the driver did not decode has no
// values. The JSON document, the text, the pages and the lot's rows and CSV
// are all written from these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "format/calibration.h"
#include "format/otp_layout.h"
#include "image_run.h"

namespace tavik::otptool {

// The module-information section's data bytes.
inline constexpr std::size_t kModuleInfoBytes =
    otp::section(otp::section_id::module_info).last - otp::section(otp::section_id::module_info).first + 1;
inline constexpr std::size_t kLscChannels = 4;  // r, gr, gb, b
inline constexpr const char* kLscChannelNames[kLscChannels] = {"r", "gr", "gb", "b"};
inline constexpr uint32_t kMeshPoints = otp::kMeshColumns * otp::kMeshRows;

struct module_info_values {
    uint8_t module_id, year, month, day;  // the stored bytes
    std::array<uint8_t, kModuleInfoBytes> bytes;
};

struct white_balance_words {
    uint16_t rg, bg, grgb, golden_rg, golden_bg, golden_grgb;  // as the image holds them
};

struct white_balance_values {
    float rg, bg, grgb;                       // r_over_g, b_over_g, gr_over_gb as the driver stored them
    float golden_rg, golden_bg, golden_grgb;  // the golden words as ratios
    float deviation_rg, deviation_bg;
    float signed_deviation_rg, signed_deviation_bg;  // (module - golden) / |golden|
    bool beyond_limit;  // the driver's golden-limit bit
    white_balance_words words;
    float module_grgb;     // the module's gr/gb word as a ratio
    std::size_t entries;   // the record's r_over_g and b_over_g entries
    bool entries_equal;    // all of them hold the first one's value
};

struct autofocus_values {
    int32_t infinity_read, macro_read, start_read;  // the signed words as stored in the image
    int32_t infinity, macro;                        // as the driver stored them, with margin
    int32_t stroke;                                 // macro - infinity, as read
    bool out_of_range;                              // the driver's range bit
    int32_t starting;                               // the starting code the driver stored
    otp::af_codes margined;                         // the format's margins over the words as read
};

template <typename T>
struct table_values {
    const T* values;  // in the record
    T min, max;
    double mean;
};

// One channel's mesh with the values a person looks at first.
struct mesh_values {
    const float* mesh;  // kMeshPoints gains, row by row, in the record
    float centre;
    std::array<float, 4> corners;  // top left, top right, bottom left, bottom right
    // Its lowest, highest and mean gain, worked out when asked (a lot's rows need none of them).
    table_values<float> range() const;
};

struct lens_shading_values {
    // Per channel, in the order r, gr, gb, b.
    std::array<float, kLscChannels> centre, corner, falloff;  // corner: mean of the four corners; falloff: corner / centre
    std::array<mesh_values, kLscChannels> channels;
    const eeprom_ctrl* record;
    // Worked out when asked, as a mesh's range is:
    std::array<uint32_t, TAVIK_LSC_TABLES> mesh_sizes() const;  // each host table's mesh_size
    bool tables_identical() const;                              // every host table holds the first one's gains
};

struct pdaf_values {
    double left_mean, right_mean;
    const pdaf_gain_block* gain;  // the header and the maps as the record held them
    const pdccc_block* pdccc;
    // Worked out when asked:
    table_values<uint16_t> left() const;
    table_values<uint16_t> right() const;
    table_values<int16_t> coefficients() const;  // the PDCCC words in use
};

struct calibration_values {
    std::optional<module_info_values> module;
    std::optional<white_balance_values> white_balance;
    std::optional<autofocus_values> autofocus;
    std::optional<lens_shading_values> lens_shading;
    std::optional<pdaf_values> pdaf;
};

calibration_values calibration_values_of(const run_result& run);

}  // namespace tavik::otptool
