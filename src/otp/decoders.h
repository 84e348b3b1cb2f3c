// SPDX-License-Identifier: Apache-2.0
// The section decoders the decoding sequence runs, in its order. The lens
// shading decoder is exported and declared in the public header.
#pragma once

#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik {
void tavik_s5k2l9_ostrel_eeprom_get_module_info(eeprom_ctrl* ctrl);
void tavik_s5k2l9_ostrel_eeprom_format_wbdata(eeprom_ctrl* ctrl);
void tavik_s5k2l9_ostrel_eeprom_format_afdata(eeprom_ctrl* ctrl);
void tavik_s5k2l9_ostrel_eeprom_format_pdafgain(eeprom_ctrl* ctrl);
void tavik_s5k2l9_ostrel_eeprom_format_arcsoft(eeprom_ctrl* ctrl);
}  // namespace tavik
