// SPDX-License-Identifier: Apache-2.0
// make_dumps DIR COUNT [--varied]: writes COUNT good module dumps
// DIR/000000.bin ... for the batch measurement, each with a module identifier
// and date of its own (and the module-information checksum that goes with
// them), so no two files are the same. With --varied every dump also has
// calibration of its own, drawn from a fixed seed: white-balance words,
// autofocus codes, every lens-shading gain and PDAF gain within a few steps
// of the good module's, so that no two images share their floats either
// (the ratios, the corner means, the falloffs, the map means), as a real
// lot's modules do not. Every dump stays good.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "otp_image_builder.h"

namespace {

using namespace tavik;

void make_unique_module(otpimage::image& img, unsigned long n) {
    img[otp::field::module_id] = static_cast<uint8_t>(n);
    img[otp::field::module_year] = static_cast<uint8_t>(20 + n / 336 % 10);
    img[otp::field::module_month] = static_cast<uint8_t>(1 + n / 28 % 12);
    img[otp::field::module_day] = static_cast<uint8_t>(1 + n % 28);
    otpimage::seal(img, otp::section_id::module_info);
}

uint64_t split_mix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint16_t word_at(const otpimage::image& img, uint32_t offset) {
    return static_cast<uint16_t>(img[offset] << 8 | img[offset + 1]);
}

// `base` moved by up to ±spread, from the generator.
uint16_t moved(uint16_t base, int spread, uint64_t& state) {
    const int step = static_cast<int>(split_mix(state) % static_cast<uint64_t>(2 * spread + 1)) - spread;
    return static_cast<uint16_t>(base + step);
}

void vary_calibration(otpimage::image& img, const otpimage::image& good, unsigned long n) {
    uint64_t state = 0x6C6F742D76617279ull ^ (n * 0x2545F4914F6CDD1Dull);
    for (const uint32_t f : {otp::field::wb_rg, otp::field::wb_bg}) otpimage::put_word(img, f, moved(word_at(good, f), 12, state));
    otpimage::put_word(img, otp::field::wb_grgb, moved(word_at(good, otp::field::wb_grgb), 4, state));
    for (const uint32_t f : {otp::field::af_infinity, otp::field::af_macro, otp::field::af_start_dac})
        otpimage::put_word(img, f, moved(word_at(good, f), 25, state));
    for (const uint32_t mesh : {otp::field::lsc_r_mesh, otp::field::lsc_gr_mesh, otp::field::lsc_gb_mesh, otp::field::lsc_b_mesh})
        for (uint32_t i = 0; i < otp::field::lsc_mesh_points; ++i)
            otpimage::put_word(img, mesh + 2 * i, moved(word_at(good, mesh + 2 * i), 16, state));
    for (const uint32_t map : {otp::field::pdaf_left_map, otp::field::pdaf_right_map})
        for (uint32_t i = 0; i < otp::field::pdaf_map_entries; ++i)
            otpimage::put_word(img, map + 2 * i, moved(word_at(good, map + 2 * i), 8, state));
    for (const otp::section_id id : {otp::section_id::white_balance, otp::section_id::autofocus,
                                     otp::section_id::lens_shading, otp::section_id::pdaf})
        otpimage::seal(img, id);
}

bool write_dump(const std::string& path, const otpimage::image& img) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(img.data(), 1, img.size(), f) == img.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    const bool varied = argc == 4 && std::string(argv[3]) == "--varied";
    if (argc != 3 && !varied) {
        std::fprintf(stderr, "usage: make_dumps DIR COUNT [--varied]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    const otpimage::image good = otpimage::good_module();
    otpimage::image img = good;
    char name[32];
    for (unsigned long n = 0; n < count; ++n) {
        make_unique_module(img, n);
        if (varied) vary_calibration(img, good, n);
        std::snprintf(name, sizeof name, "/%06lu.bin", n);
        if (!write_dump(dir + name, img)) {
            std::fprintf(stderr, "make_dumps: cannot write %s%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}
