// SPDX-License-Identifier: Apache-2.0
/* Host stand-in for libmmcamera_eeprom_util.so. The driver stores these
 * addresses and must never call them: any call aborts the process. */
#include "platform/eeprom_util.h"

#include <stdio.h>
#include <stdlib.h>

static void called(const char* name) {
    fprintf(stderr, "libmmcamera_eeprom_util stand-in: %s called; the driver must never call it\n", name);
    abort();
}

void eeprom_autofocus_calibration(void* ctrl) { (void)ctrl; called(__func__); }
void eeprom_whitebalance_calibration(void* ctrl) { (void)ctrl; called(__func__); }
void eeprom_lensshading_calibration(void* ctrl) { (void)ctrl; called(__func__); }
