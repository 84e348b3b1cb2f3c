// SPDX-License-Identifier: Apache-2.0
// White balance: six ratio words become single-precision ratios; the module's
// r/g and b/g are tested against the golden sample and stored.
#include "format/calibration.h"
#include "otp/checksum.h"
#include "otp/decoders.h"
#include "otp/driver_state.h"
#include "platform/log.h"

namespace tavik {

namespace {
// Decodes the white-balance section into the record's ratio fields. The verdict on the section
// sets is_wbc and, on rejection, a bit in otp_status; a rejected section leaves the record's
// ratios as they were. For an accepted one, six words are converted and logged, the module's
// ratios are compared with the golden ones, and the module's own values are stored.
constexpr const otp::section_layout& kSection = otp::section(otp::section_id::white_balance);
}  // namespace

void tavik_s5k2l9_ostrel_eeprom_format_wbdata(eeprom_ctrl* ctrl) {
    TAVIK_LOG("Enter\n");
    switch (accept_section(*ctrl, kSection.id)) {
    case section_verdict::empty:
        // Cleared on both rejection paths, so a 1 left by an earlier successful decode does not
        // outlast a bad image.
        is_wbc = 0;
        otp_status |= kSection.status;
        TAVIK_LOG("AWB : empty\n");
        return;
    case section_verdict::invalid:
        is_wbc = 0;
        otp_status |= kSection.status;
        TAVIK_LOG("s5k2l9_failed: awb data invalid data\n");
        return;
    case section_verdict::accepted:
        break;
    }
    // Set before the limit test below, so a module beyond the limit still ends with is_wbc at 1.
    is_wbc = 1;

    const uint8_t* image = ctrl->buffer;
    const float rg = otp::wb_ratio(otp::word_at(image, otp::field::wb_rg));
    TAVIK_LOG("AWB : r/g = %f\n", static_cast<double>(rg));
    const float bg = otp::wb_ratio(otp::word_at(image, otp::field::wb_bg));
    TAVIK_LOG("AWB : b/g = %f\n", static_cast<double>(bg));
    const float grgb = otp::wb_ratio(otp::word_at(image, otp::field::wb_grgb));
    TAVIK_LOG("AWB : gr/gb = %f\n", static_cast<double>(grgb));
    const float golden_rg = otp::wb_ratio(otp::word_at(image, otp::field::wb_golden_rg));
    TAVIK_LOG("AWB : golden r/g = %f\n", static_cast<double>(golden_rg));
    const float golden_bg = otp::wb_ratio(otp::word_at(image, otp::field::wb_golden_bg));
    TAVIK_LOG("AWB : golden b/g = %f\n", static_cast<double>(golden_bg));
    // The golden gr/gb is read for the log line alone; the limit test takes just the r/g and b/g
    // pairs.
    const float golden_grgb = otp::wb_ratio(otp::word_at(image, otp::field::wb_golden_grgb));
    TAVIK_LOG("AWB : golden gr/gb = %f\n", static_cast<double>(golden_grgb));

    // One bit, one line, whichever ratio is beyond the limit.
    if (otp::wb_beyond_limit(rg, golden_rg, bg, golden_bg)) {
        otp_status |= otp::OTP_ERR_AWB_LIMIT;
        TAVIK_LOG("AWB otp is out of  Limit\n");
    }

    // The module has a single r/g value, so each entry of the array receives the same ratio; b/g
    // is handled likewise.
    for (float& entry : ctrl->r_over_g) entry = rg;
    for (float& entry : ctrl->b_over_g) entry = bg;
    // Unlike r/g and b/g, this ratio is passed through gr_over_gb_gain first, so the stored value
    // need not equal the logged one.
    ctrl->gr_over_gb = otp::gr_over_gb_gain(grgb);
    TAVIK_LOG("Exit\n");
}

}  // namespace tavik
