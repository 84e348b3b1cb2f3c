// Autofocus: the infinity and macro DAC codes, range-checked, widened by a
// margin on both ends, clamped, and the widened infinity code made the
// starting code.
#include <algorithm>
#include <cstdint>

#include "otp/checksum.h"
#include "otp/decoders.h"
#include "otp/driver_state.h"
#include "platform/log.h"

namespace tavik {

namespace {

constexpr float kRangeFactor = 0.2f;        // single precision
constexpr float kRangeLimit = 1023.0f;      // fails when stroke * factor is not below it
constexpr double kInfinityMargin = -0.17;   // double precision
constexpr double kMacroMargin = 0.18;
constexpr int32_t kMacroCeiling = 1023;     // for every margined macro code of 1024 or more
constexpr int32_t kInfinityFloor = 0;

// The stroke must be positive and a fifth of it below 1023.
bool stroke_in_range(int32_t stroke) {
    return stroke > 0 && static_cast<float>(stroke) * kRangeFactor < kRangeLimit;
}

// code + stroke * factor with two roundings (no fused multiply-add), then
// truncated toward zero.
int32_t with_margin(int32_t code, int32_t stroke, double factor) {
    const double product = static_cast<double>(stroke) * factor;
    return static_cast<int32_t>(static_cast<double>(code) + product);
}

// A margined code that escapes the ceiling and floor still has to fit the
// signed 16-bit member; it saturates instead of wrapping.
int16_t saturate(int32_t code) { return static_cast<int16_t>(std::clamp<int32_t>(code, INT16_MIN, INT16_MAX)); }

}  // namespace

void tavik_s5k2l9_ostrel_eeprom_format_afdata(eeprom_ctrl* ctrl) {
    TAVIK_LOG("Enter\n");
    switch (accept_section(*ctrl, otp::section_id::autofocus)) {
    case section_verdict::empty:
        TAVIK_LOG("AF : empty\n");
        is_afc = 0;
        otp_status |= otp::OTP_ERR_AF;
        return;
    case section_verdict::invalid:
        is_afc = 0;
        otp_status |= otp::OTP_ERR_AF;
        TAVIK_LOG("s5k2l9_failed: af data invalid data\n");
        return;
    case section_verdict::accepted:
        break;
    }
    is_afc = 1;

    const uint8_t* image = ctrl->buffer;
    ctrl->macro_dac = static_cast<int16_t>(otp::word_at(image, otp::field::af_macro));
    ctrl->infinity_dac = static_cast<int16_t>(otp::word_at(image, otp::field::af_infinity));
    ctrl->starting_dac = static_cast<int16_t>(otp::word_at(image, otp::field::af_start_dac));
    TAVIK_LOG("AF OTP macro=%d, infinity=%d, start_dac=%d\n", ctrl->macro_dac, ctrl->infinity_dac,
              ctrl->starting_dac);

    const int32_t macro = ctrl->macro_dac;
    const int32_t infinity = ctrl->infinity_dac;
    const int32_t stroke = macro - infinity;
    if (!stroke_in_range(stroke)) otp_status |= otp::OTP_ERR_AF_RANGE;

    const int16_t macro_stored = saturate(std::min(with_margin(macro, stroke, kMacroMargin), kMacroCeiling));
    const int16_t infinity_stored =
        saturate(std::max(with_margin(infinity, stroke, kInfinityMargin), kInfinityFloor));
    ctrl->macro_dac = macro_stored;
    ctrl->infinity_dac = infinity_stored;
    ctrl->starting_dac = infinity_stored;
    TAVIK_LOG("AF with margin : macro %d infinity %d, infinity_dac==>starting_dac\n", macro_stored,
              infinity_stored);
    TAVIK_LOG("Exit\n");
}

}  // namespace tavik
