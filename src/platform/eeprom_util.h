// SPDX-License-Identifier: Apache-2.0
// The three calibration functions of the host's libmmcamera_eeprom_util.so
// whose addresses the driver descriptor carries. Their parameters are the
// host's; the driver only stores the addresses.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void eeprom_autofocus_calibration(void* ctrl);
void eeprom_whitebalance_calibration(void* ctrl);
void eeprom_lensshading_calibration(void* ctrl);
#ifdef __cplusplus
}
#endif
