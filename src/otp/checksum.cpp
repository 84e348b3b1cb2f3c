#include "otp/checksum.h"

#include "platform/log.h"

namespace tavik {

int32_t tavik_s5k2l9_checksum(const uint8_t* image, uint32_t first, uint32_t last, uint32_t pos) {
    TAVIK_LOG("Enter\n");
    uint32_t sum = 0;
    for (uint32_t offset = first; offset <= last; ++offset) sum += image[offset];
    TAVIK_LOG("s5k2l9_Checksum, pos:%d, sum:%d,buf: %d\n", pos, sum, image[pos]);

    const int32_t match = otp::word_at(image, pos) == otp::expected_checksum(sum) ? 1 : 0;
    if (match) TAVIK_LOG("s5k2l9_eeprom_Checksum good, pos:%d, sum:%d buf: %d\n", pos, sum, image[pos]);
    TAVIK_LOG("Exit\n");
    return match;
}

section_verdict check_section(const eeprom_ctrl& ctrl, const otp::section_layout& s, uint8_t flag) {
    if (flag != 1) return section_verdict::empty;
    return tavik_s5k2l9_checksum(ctrl.buffer, s.first, s.last, s.checksum) != 0 ? section_verdict::accepted
                                                                                : section_verdict::invalid;
}

section_verdict accept_section(const eeprom_ctrl& ctrl, otp::section_id id) {
    const otp::section_layout& s = otp::section(id);
    if (!section_in_image(ctrl, s)) return section_verdict::invalid;
    return check_section(ctrl, s, ctrl.buffer[s.flag]);
}

}  // namespace tavik
