// White balance: six ratio words become single-precision ratios; the module's
// r/g and b/g are tested against the golden sample and stored.
#include <cmath>

#include "otp/checksum.h"
#include "otp/decoders.h"
#include "otp/driver_state.h"
#include "platform/log.h"

namespace tavik {

namespace {

// The golden limit, in single precision: a deviation fails only when greater.
constexpr float kGoldenLimit = 0.15f;

// (w - 0.5) / 1023 in double precision, delivered rounded to single.
float ratio(uint16_t word) {
    const double widened = static_cast<double>(static_cast<float>(word));
    return static_cast<float>((widened - 0.5) / 1023.0);
}

// |module - golden| / |golden| in single precision. The golden ratio of word 0
// is negative; dividing by its magnitude keeps that channel testable.
float deviation(float module, float golden) { return std::fabs(module - golden) / std::fabs(golden); }

}  // namespace

void tavik_s5k2l9_ostrel_eeprom_format_wbdata(eeprom_ctrl* ctrl) {
    TAVIK_LOG("Enter\n");
    switch (accept_section(*ctrl, otp::section_id::white_balance)) {
    case section_verdict::empty:
        is_wbc = 0;
        otp_status |= otp::OTP_ERR_AWB;
        TAVIK_LOG("AWB : empty\n");
        return;
    case section_verdict::invalid:
        is_wbc = 0;
        otp_status |= otp::OTP_ERR_AWB;
        TAVIK_LOG("s5k2l9_failed: awb data invalid data\n");
        return;
    case section_verdict::accepted:
        break;
    }
    is_wbc = 1;

    const uint8_t* image = ctrl->buffer;
    const float rg = ratio(otp::word_at(image, otp::field::wb_rg));
    TAVIK_LOG("AWB : r/g = %f\n", static_cast<double>(rg));
    const float bg = ratio(otp::word_at(image, otp::field::wb_bg));
    TAVIK_LOG("AWB : b/g = %f\n", static_cast<double>(bg));
    const float grgb = ratio(otp::word_at(image, otp::field::wb_grgb));
    TAVIK_LOG("AWB : gr/gb = %f\n", static_cast<double>(grgb));
    const float golden_rg = ratio(otp::word_at(image, otp::field::wb_golden_rg));
    TAVIK_LOG("AWB : golden r/g = %f\n", static_cast<double>(golden_rg));
    const float golden_bg = ratio(otp::word_at(image, otp::field::wb_golden_bg));
    TAVIK_LOG("AWB : golden b/g = %f\n", static_cast<double>(golden_bg));
    const float golden_grgb = ratio(otp::word_at(image, otp::field::wb_golden_grgb));
    TAVIK_LOG("AWB : golden gr/gb = %f\n", static_cast<double>(golden_grgb));

    // b/g is only looked at when r/g is within the limit; one bit, one line.
    if (deviation(rg, golden_rg) > kGoldenLimit || deviation(bg, golden_bg) > kGoldenLimit) {
        otp_status |= otp::OTP_ERR_AWB_LIMIT;
        TAVIK_LOG("AWB otp is out of  Limit\n");
    }

    for (float& entry : ctrl->r_over_g) entry = rg;
    for (float& entry : ctrl->b_over_g) entry = bg;
    ctrl->gr_over_gb = 1.0f / grgb;
    TAVIK_LOG("Exit\n");
}

}  // namespace tavik
