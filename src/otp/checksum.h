// SPDX-License-Identifier: Apache-2.0
// The section acceptance every decoder shares, with the checksum routine's
// log lines around it.
#pragma once

#include <cstdint>

#include "format/section_check.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik {

using otp::section_verdict;

// Logs the checksum routine's lines for a section whose checksum was
// compared, and returns 1 when the stored word equals
// (sum of the data bytes) mod 65535 + 1, else 0.
int32_t tavik_s5k2l9_checksum(const otp::section_layout& s, const otp::checksum_result& checksum);

// The section's acceptance over the image the host handed over (length, flag,
// checksum), with the checksum routine's lines when the checksum was compared.
section_verdict accept_section(const eeprom_ctrl& ctrl, otp::section_id id);

}  // namespace tavik
