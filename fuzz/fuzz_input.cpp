// SPDX-License-Identifier: Apache-2.0
#include "fuzz_input.h"

#include <algorithm>

#include "otp_image_builder.h"

namespace tavik::fuzz {

namespace {

constexpr uint8_t kFirstKeepByte = 0xC0;

operation operation_of(uint8_t op_byte) {
    // True for 7, 15, 23 and so on up to 255, which is 32 of the 256 byte values.
    return op_byte % 8 == kLensShading ? operation::lens_shading : operation::decode;
}

uint8_t keep_mask_of(uint8_t repair_byte) {
    // 0xC5 gives 0x05, which keeps sections 0 and 2 as given. 0xBF is below the threshold and
    // gives 0, so nothing is kept.
    return repair_byte >= kFirstKeepByte ? static_cast<uint8_t>(repair_byte & 0x3F) : 0;
}

}  // namespace

void repair_checksums(std::span<uint8_t> image, uint8_t keep_mask) {
    for (std::size_t i = 0; i < otp::kSectionCount; ++i) {
        const otp::section_layout& s = otp::kSections[i];
        const bool keep = (keep_mask >> i) & 1u;
        // section_end is the offset of the section's last byte, hence the strict comparison: with
        // an end of 99 the image needs at least 100 bytes before it can be sealed.
        if (!keep && otp::section_end(s) < image.size()) otpimage::seal(image, s.id);
    }
}

fuzz_case read_case(std::span<const uint8_t> input) {
    // A missing control byte counts as 0, so an empty input is a decode of an empty image.
    const uint8_t op_byte = input.size() > 0 ? input[0] : 0;
    const uint8_t repair_byte = input.size() > 1 ? input[1] : 0;
    const auto rest = input.subspan(std::min(input.size(), kControlBytes));
    const auto bytes = rest.first(std::min(rest.size(), kMaxImageBytes));

    fuzz_case c{operation_of(op_byte), std::vector<uint8_t>(bytes.begin(), bytes.end())};
    repair_checksums(c.image, keep_mask_of(repair_byte));
    return c;
}

// Does not limit the image, but read_case drops whatever lies beyond kMaxImageBytes.
std::vector<uint8_t> make_input(uint8_t op_byte, uint8_t repair_byte, std::span<const uint8_t> image) {
    std::vector<uint8_t> input(kControlBytes + image.size());
    input[0] = op_byte;
    input[1] = repair_byte;
    std::copy(image.begin(), image.end(), input.begin() + kControlBytes);
    return input;
}

}  // namespace tavik::fuzz
