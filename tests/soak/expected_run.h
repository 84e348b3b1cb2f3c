// SPDX-License-Identifier: Apache-2.0
// What one decoding run of an image must do to otp_status and the item
// report, worked out from the image format alone: a section is accepted when
// it lies wholly inside the image, its flag is 1 and its checksum matches.
#pragma once

#include <cstdint>
#include <span>

namespace tavik::test::soak {

struct expected_run {
    uint32_t section_bits = 0;   // the bits of the sections not accepted
    uint32_t possible_bits = 0;  // plausibility bits that may come on top: golden limit, autofocus range
    bool white_balance = false;  // accepted
    bool autofocus = false;
    bool lens_shading = false;
    bool arcsoft = false;
};

expected_run expect_run(std::span<const uint8_t> image);

}  // namespace tavik::test::soak
