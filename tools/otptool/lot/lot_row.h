// SPDX-License-Identifier: Apache-2.0
// One image of a production lot as the lot view sees it: how it was read,
// what the driver published for it, and the calibration values of every
// section the driver accepted. The statistics, the CSV, the summary and the
// page all work from these rows and never from the image or the log. The
// values' meshes and maps point into the runner's record: a row is used
// before the next image is run, and the lot keeps only its summary.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "batch_result.h"
#include "calibration_values.h"
#include "lot_outcomes.h"

namespace tavik::otptool {

// What became of one path: the result kinds of every batch command. A short
// image is decoded and counts as failed.
using lot_kind = result_kind;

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
    std::optional<uint64_t> image_hash;              // a fast hash of the bytes read, to find identical images
    std::optional<std::array<uint8_t, 32>> sha256;  // of the bytes read, where the CSV or a comparison needs it
    bool sha256_behind = false;                     // sha256 is all zeros: the digest is made behind the run (lot_decode.h)
    section_outcomes sections{};                    // all none unless a status was published
    std::optional<uint8_t> blank;                   // 0xFF or 0x00: every byte of the image is that byte
    part_fill fill = part_fill::none;               // of a whole-part read, the bytes after the image
    std::optional<uint32_t> golden_set;             // numbered by first appearance in the lot, from 1
};

}  // namespace tavik::otptool
