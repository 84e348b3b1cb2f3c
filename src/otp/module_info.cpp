// SPDX-License-Identifier: Apache-2.0
// Module information: validated, then the identifier and date are logged.
// Nothing is stored in the record.
#include "otp/checksum.h"
#include "otp/decoders.h"
#include "otp/driver_state.h"
#include "platform/log.h"

namespace tavik {

namespace {
constexpr const otp::section_layout& kSection = otp::section(otp::section_id::module_info);
}  // namespace

void tavik_s5k2l9_ostrel_eeprom_get_module_info(eeprom_ctrl* ctrl) {
    TAVIK_LOG("Enter\n");
    switch (accept_section(*ctrl, kSection.id)) {
    case section_verdict::empty:
        otp_status |= kSection.status;
        TAVIK_LOG("empty module info!\n");
        return;
    case section_verdict::invalid:
        otp_status |= kSection.status;
        TAVIK_LOG("s5k2l9_failed: module info invalid data\n");
        return;
    case section_verdict::accepted:
        break;
    }
    const uint8_t* image = ctrl->buffer;
    TAVIK_LOG("Module ID : 0x%x\n", image[otp::field::module_id]);
    TAVIK_LOG("Y/M/D : 20%d/%d/%d\n", image[otp::field::module_year], image[otp::field::module_month],
              image[otp::field::module_day]);
    TAVIK_LOG("Exit\n");
}

}  // namespace tavik
