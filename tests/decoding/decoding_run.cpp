// SPDX-License-Identifier: Apache-2.0
#include "decoding_run.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tavik::test {

// The fill overwrites whatever make_record set up, so the buffer and the count must be stored
// after it.
std::unique_ptr<eeprom_ctrl> host_record(const uint8_t* buffer, uint32_t num_bytes, unsigned char fill) {
    auto ctrl = make_record();
    std::memset(ctrl.get(), fill, sizeof *ctrl);
    ctrl->buffer = buffer;
    ctrl->num_bytes = num_bytes;
    return ctrl;
}

std::unique_ptr<eeprom_ctrl> host_record(const otpimage::image& image, unsigned char fill) {
    return host_record(image.data(), static_cast<uint32_t>(image.size()), fill);
}

// A null ctrl is passed on unchanged, which the tests of the record check rely on.
void run_decoding(const driver& drv, eeprom_ctrl* ctrl) {
    captured().clear();
    drv.decode(ctrl);
}

std::vector<unsigned char> record_bytes(const eeprom_ctrl& ctrl) {
    std::vector<unsigned char> out(sizeof ctrl);
    std::memcpy(out.data(), &ctrl, sizeof ctrl);
    // Blanks the pointer in the copy only; the record keeps it. num_bytes stays in the comparison.
    std::memset(out.data() + offsetof(eeprom_ctrl, buffer), 0, sizeof ctrl.buffer);
    return out;
}

// Returns a copy, so a later run cannot change it. The range must lie within the record.
std::vector<unsigned char> member_bytes(const eeprom_ctrl& ctrl, const member_range& range) {
    const auto* base = reinterpret_cast<const unsigned char*>(&ctrl) + range.offset;
    return {base, base + range.size};
}

std::array<uint32_t, TAVIK_ITEMS_WORDS> reported_items(const driver& drv) {
    auto scratch = make_record();
    // Remembers the length of the log so that the report's line can be cut off again while the
    // lines of the run before it stay.
    const std::size_t lines = captured().log.size();
    drv.report(scratch.get());
    captured().log.resize(lines);
    std::array<uint32_t, TAVIK_ITEMS_WORDS> out;
    std::memcpy(out.data(), scratch->items, sizeof scratch->items);
    return out;
}

// The section is not resealed; its data and checksum remain those of the good module.
otpimage::image with_flag(otp::section_id id, uint8_t flag) {
    otpimage::image img = otpimage::good_module();
    img[otp::section(id).flag] = flag;
    return img;
}

otpimage::image with_words(otp::section_id id, std::initializer_list<std::pair<uint32_t, uint16_t>> words) {
    otpimage::image img = otpimage::good_module();
    for (const auto& [offset, value] : words) otpimage::put_word(img, offset, value);
    // Must follow the last put_word, or the stored checksum would not match the new words.
    otpimage::seal(img, id);
    return img;
}

void fill_to_sum(otpimage::image& img, const otp::section_layout& s, uint32_t sum) {
    // Both ends of the range count, hence the + 1: ten bytes hold at most 2550. A larger sum would
    // leave a remainder with no byte to go to.
    if (sum > 255u * (s.last - s.first + 1)) throw std::invalid_argument("sum too large for the range");
    for (uint32_t o = s.first; o <= s.last; ++o) {
        // A sum of 600 gives 255, 255, 90 and then zeros.
        const uint32_t byte = sum < 255 ? sum : 255;
        img[o] = static_cast<uint8_t>(byte);
        sum -= byte;
    }
}

std::vector<uint32_t> checksum_positions(const std::vector<entry>& log) {
    std::vector<uint32_t> out;
    for (const entry& e : log) {
        unsigned pos = 0;
        // The "Enter", "good" and "Exit" lines of a checksum call do not fit the format and are
        // passed over, so each call counts once.
        if (e.function == fn::checksum && std::sscanf(e.text.c_str(), "s5k2l9_Checksum, pos:%u,", &pos) == 1)
            out.push_back(pos);
    }
    return out;
}

}  // namespace tavik::test
