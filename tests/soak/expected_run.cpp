// SPDX-License-Identifier: Apache-2.0
#include "expected_run.h"

#include "otp_image_builder.h"

namespace tavik::test::soak {

namespace {

// The bounds test comes first, so the flag and checksum are read only when the section fits.
// section_end is the offset of the last byte, hence the strict comparison: an end of 99 needs 100
// bytes.
bool accepted(std::span<const uint8_t> image, const otp::section_layout& s) {
    return otp::section_end(s) < image.size() && image[s.flag] == 1 && otpimage::checksum_matches(image, s);
}

}  // namespace

expected_run expect_run(std::span<const uint8_t> image) {
    expected_run e;
    for (const otp::section_layout& s : otp::kSections)
        if (!accepted(image, s)) e.section_bits |= s.status;
    const auto ok = [&](otp::section_id id) { return accepted(image, otp::section(id)); };
    e.white_balance = ok(otp::section_id::white_balance);
    e.autofocus = ok(otp::section_id::autofocus);
    e.lens_shading = ok(otp::section_id::lens_shading);
    e.arcsoft = ok(otp::section_id::arcsoft);
    // A plausibility bit can only come from a section that was accepted and decoded, so a rejected
    // one adds none here.
    if (e.white_balance) e.possible_bits |= otp::OTP_ERR_AWB_LIMIT;
    if (e.autofocus) e.possible_bits |= otp::OTP_ERR_AF_RANGE;
    return e;
}

}  // namespace tavik::test::soak
