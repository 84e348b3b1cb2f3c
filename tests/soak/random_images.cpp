// SPDX-License-Identifier: Apache-2.0
#include "random_images.h"

#include "fuzz_input.h"

namespace tavik::test::soak {

namespace {

uint32_t below(std::mt19937& rng, uint32_t n) { return static_cast<uint32_t>(rng() % n); }
uint8_t any_byte(std::mt19937& rng) { return static_cast<uint8_t>(rng()); }

const otpimage::image& good() {
    static const otpimage::image image = otpimage::good_module();
    return image;
}

otpimage::image starting_image(std::mt19937& rng) {
    if (below(rng, 10) < 7) return good();
    otpimage::image img(otp::kImageSize);
    for (uint8_t& b : img) b = any_byte(rng);
    return img;
}

// A few runs of random bytes anywhere: values out of range, broken maps.
void overwrite_runs(otpimage::image& img, std::mt19937& rng) {
    for (uint32_t runs = below(rng, 6); runs > 0; --runs) {
        const uint32_t offset = below(rng, static_cast<uint32_t>(img.size()));
        const uint32_t length = 1 + below(rng, 64);
        for (uint32_t k = offset; k < offset + length && k < img.size(); ++k) img[k] = any_byte(rng);
    }
}

// Mostly present; otherwise blank, cleared or any other value.
void set_flags(otpimage::image& img, std::mt19937& rng) {
    for (const otp::section_layout& s : otp::kSections) {
        const uint32_t r = below(rng, 10);
        img[s.flag] = r < 8 ? 1 : r == 8 ? (below(rng, 2) != 0 ? 0xFF : 0x00) : any_byte(rng);
    }
}

// Mostly the full image; else any length up to 8192, or one that ends right
// before or at a section's last byte.
uint32_t random_length(std::mt19937& rng) {
    const uint32_t r = below(rng, 10);
    if (r < 8) return otp::kImageSize;
    if (r == 8) return 1 + below(rng, 8192);
    const otp::section_layout& s = otp::kSections[below(rng, otp::kSectionCount)];
    return otp::section_end(s) + below(rng, 2);
}

}  // namespace

otpimage::image random_image(std::mt19937& rng) {
    otpimage::image img = starting_image(rng);
    overwrite_runs(img, rng);
    set_flags(img, rng);
    const uint32_t length = random_length(rng);
    const std::size_t old_size = img.size();
    img.resize(length);
    for (std::size_t k = old_size; k < img.size(); ++k) img[k] = any_byte(rng);
    const uint8_t keep = below(rng, 5) == 0 ? static_cast<uint8_t>(below(rng, 64)) : uint8_t{0};
    fuzz::repair_checksums(img, keep);
    return img;
}

}  // namespace tavik::test::soak
