// SPDX-License-Identifier: Apache-2.0
#include "otp/driver_state.h"

namespace tavik {
uint32_t otp_status = 0;
uint8_t is_wbc = 0;
uint8_t is_afc = 0;
uint8_t is_lsc = 0;
}  // namespace tavik
