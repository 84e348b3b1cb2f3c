// SPDX-License-Identifier: Apache-2.0
// The log lines a decoder writes for a section, built from the section's
// contents in the image, so that a test compares a whole section's log with
// what its bytes call for: words as they are printed, never a value the
// driver computes from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver_log.h"
#include "otp_image_builder.h"
#include "section_steps.h"

namespace tavik::test::expect {

using lines = std::vector<entry>;
using otpimage::image;

// The checksum routine's lines for one section: Enter, the sum line, the
// "good" line only when the stored word matches, Exit.
lines checksum(const image& img, otp::section_id id);

// One value as the mesh dump prints it: three decimals and the letter f.
std::string mesh_value(float value);
// print_matrix over 221 values: 13 lines of 17.
lines matrix(std::span<const float> values);

// Accepted sections, from Enter to the decoder's last line.
lines lens_shading(const image& img);

// The codes the two autofocus lines show: as read, then with their margins.
struct af_shown {
    int macro, infinity, start_dac;
    int margined_macro, margined_infinity;
};
lines autofocus(const image& img, af_shown shown);

// The four header words the PDAF dump prints from the host's record.
struct pdaf_host_words {
    uint16_t offset_x = 0, offset_y = 0, ratio_x = 0, ratio_y = 0;
};
lines pdaf(const image& img, pdaf_host_words host = {});

// The export with its file written; `written` is what the count line shows.
lines arcsoft(const image& img, long written = otp::field::arcsoft_blob_size);

}  // namespace tavik::test::expect
