// Section checksum and the section acceptance every decoder shares.
#pragma once

#include <cstdint>

#include "otp/otp_layout.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik {

// 1 when the word stored at `pos` (high byte first) equals
// (sum of bytes first..last) mod 65535 + 1, else 0. Logs its own lines.
int32_t tavik_s5k2l9_checksum(const uint8_t* image, uint32_t first, uint32_t last, uint32_t pos);

enum class section_verdict { accepted, empty, invalid };

// Whether the section, through the low byte of its checksum word, lies inside
// the image the host handed over. A section that does not is never read.
constexpr bool section_in_image(const eeprom_ctrl& ctrl, const otp::section_layout& s) {
    return otp::section_end(s) < ctrl.num_bytes;
}

// Flag exactly 1, then the checksum over the data range. For a section that
// lies inside the image and whose flag byte the caller has read.
section_verdict check_section(const eeprom_ctrl& ctrl, const otp::section_layout& s, uint8_t flag);

// The whole acceptance, in order: length, flag, checksum. A section cut off
// by a short image is invalid.
section_verdict accept_section(const eeprom_ctrl& ctrl, otp::section_id id);

}  // namespace tavik
