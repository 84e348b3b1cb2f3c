// SPDX-License-Identifier: Apache-2.0
#include "otp/checksum.h"

#include "platform/log.h"

namespace tavik {

int32_t tavik_s5k2l9_checksum(const otp::section_layout& s, const otp::checksum_result& checksum) {
    // Only for the log: a stored word 0x1234 shows as 18, while the match compares all 16 bits.
    const int high_byte = checksum.stored >> 8;  // the stored word's first byte, at `pos`
    TAVIK_LOG("Enter\n");
    TAVIK_LOG("s5k2l9_Checksum, pos:%d, sum:%d,buf: %d\n", s.checksum, checksum.sum, high_byte);
    const int32_t match = checksum.matches() ? 1 : 0;
    if (match) TAVIK_LOG("s5k2l9_eeprom_Checksum good, pos:%d, sum:%d buf: %d\n", s.checksum, checksum.sum, high_byte);
    TAVIK_LOG("Exit\n");
    return match;
}

section_verdict accept_section(const eeprom_ctrl& ctrl, otp::section_id id) {
    const otp::section_layout& s = otp::section(id);
    // Bounded by the actual byte count: autofocus ends at offset 104, so 105 bytes suffice for it.
    const otp::section_acceptance a = otp::accept_section(ctrl.buffer, ctrl.num_bytes, s);
    // Without this guard, a skipped comparison would leave both words zero and log a good
    // checksum.
    if (a.checksum_compared) static_cast<void>(tavik_s5k2l9_checksum(s, a.checksum));
    return a.verdict;
}

}  // namespace tavik
