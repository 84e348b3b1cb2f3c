// SPDX-License-Identifier: Apache-2.0
// Driver-wide state: zero when the library is loaded, plain memory shared by
// every call (the host makes its calls one at a time).
#pragma once

#include <cstdint>

namespace tavik {

// Failure mask: decoders only OR bits into it (see otp::status_bit), nothing
// clears it, so the bits of every decoding run of one load accumulate.
extern uint32_t otp_status;

// Validity flags (0 or 1), set afresh by their decoders and read by the item report.
extern uint8_t is_wbc;
extern uint8_t is_afc;
extern uint8_t is_lsc;

}  // namespace tavik
