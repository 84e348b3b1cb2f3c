// SPDX-License-Identifier: Apache-2.0
// Autofocus: the infinity and macro DAC codes, range-checked, widened by a
// margin on both ends, clamped, and the widened infinity code made the
// starting code.
#include <cstdint>

#include "format/calibration.h"
#include "otp/checksum.h"
#include "otp/decoders.h"
#include "otp/driver_state.h"
#include "platform/log.h"

namespace tavik {

namespace {
constexpr const otp::section_layout& kSection = otp::section(otp::section_id::autofocus);
}  // namespace

// Dereferences ctrl unchecked, so the caller must have ruled out a null record and a null buffer
// first, as the decode operation does.
void tavik_s5k2l9_ostrel_eeprom_format_afdata(eeprom_ctrl* ctrl) {
    TAVIK_LOG("Enter\n");
    switch (accept_section(*ctrl, kSection.id)) {
    case section_verdict::empty:
        TAVIK_LOG("AF : empty\n");
        // Clearing the flag matters on a repeated run, where a 1 from an earlier image would
        // otherwise remain. The DAC codes in the record keep their previous values.
        is_afc = 0;
        otp_status |= kSection.status;
        return;
    case section_verdict::invalid:
        is_afc = 0;
        otp_status |= kSection.status;
        TAVIK_LOG("s5k2l9_failed: af data invalid data\n");
        return;
    case section_verdict::accepted:
        break;
    }
    // Depends on section acceptance alone: codes that fail the range check below still leave it at
    // 1.
    is_afc = 1;

    const uint8_t* image = ctrl->buffer;
    // These offsets (85 to 92) lie in the accepted data range 83 to 102, so no further bounds
    // check is needed.
    ctrl->macro_dac = otp::signed_word_at(image, otp::field::af_macro);
    ctrl->infinity_dac = otp::signed_word_at(image, otp::field::af_infinity);
    ctrl->starting_dac = otp::signed_word_at(image, otp::field::af_start_dac);
    TAVIK_LOG("AF OTP macro=%d, infinity=%d, start_dac=%d\n", ctrl->macro_dac, ctrl->infinity_dac,
              ctrl->starting_dac);

    const otp::af_codes codes = otp::af_margined(ctrl->macro_dac, ctrl->infinity_dac);
    if (!codes.in_range) otp_status |= otp::OTP_ERR_AF_RANGE;
    ctrl->macro_dac = codes.macro;
    ctrl->infinity_dac = codes.infinity;
    // Replaces the start code read from the image, which survives only in the log line above.
    ctrl->starting_dac = codes.infinity;
    TAVIK_LOG("AF with margin : macro %d infinity %d, infinity_dac==>starting_dac\n", codes.macro, codes.infinity);
    TAVIK_LOG("Exit\n");
}

}  // namespace tavik
