// SPDX-License-Identifier: Apache-2.0
// The item report: which calibration items the latest decoding run found usable.
#include "otp/driver_state.h"
#include "platform/log.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

extern "C" __attribute__((visibility("default"))) void
tavik_s5k2l9_ostrel_eeprom_get_calibration_items(eeprom_ctrl* ctrl) {
    using namespace tavik;
    const uint8_t wbc = is_wbc, afc = is_afc, lsc = is_lsc;
    for (uint32_t& item : ctrl->items) item = 0;
    ctrl->items[TAVIK_ITEM_AF] = afc;
    ctrl->items[TAVIK_ITEM_WB] = wbc;
    ctrl->items[TAVIK_ITEM_LSC] = lsc;
    TAVIK_LOG("is_wbc:%d,is_afc:%d,is_lsc:%d,is_dpc:%d,is_insensor:%d,  is_ois:%d\n", wbc, afc, lsc, 0, 0, 0);
}
