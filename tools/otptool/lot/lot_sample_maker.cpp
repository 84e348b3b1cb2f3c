// SPDX-License-Identifier: Apache-2.0
// lot_sample_maker DIR: writes the sample production lot, 400 module images
// DIR/module-0001.bin ... with a realistic spread around one golden sample,
// and DIR/files.txt listing them. The spread is drawn from a fixed seed, so
// every build makes the same lot. Planted in it: one module whose white
// balance lies beyond the golden limit, one with a damaged autofocus
// section, one image cut short, and one module that passes every check but
// whose red shading falloff stands far from the rest (the outlier).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "otp_image_builder.h"

namespace {

using namespace tavik;
namespace field = otp::field;

constexpr int kModules = 400;
constexpr int kBeyondLimit = 58, kDamagedAutofocus = 211, kShort = 333, kOutlier = 137;
constexpr std::size_t kShortSize = 4096;

// Each module's serial number, a big-endian word in two uninterpreted bytes
// of the module information (after the date, before the checksum), so that
// no two modules share them.
constexpr uint32_t kSerialNumber = 37;

constexpr bool uninterpreted_word(otp::section_id id, uint32_t offset) {
    const otp::uninterpreted gaps = otp::uninterpreted_ranges(id);
    for (std::size_t i = 0; i < gaps.count; ++i)
        if (gaps.ranges[i].first <= offset && offset + 1 <= gaps.ranges[i].last) return true;
    return false;
}
static_assert(uninterpreted_word(otp::section_id::module_info, kSerialNumber));

uint16_t word(double v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 65535.0))); }

// A channel's mesh with its rise from the centre gain scaled by `factor`.
void scale_mesh(otpimage::image& img, uint32_t mesh, double factor) {
    for (uint32_t k = 0; k < field::lsc_mesh_points; ++k) {
        const double w = otp::word_at(img.data(), mesh + 2 * k);
        otpimage::put_word(img, mesh + 2 * k, word(1024.0 + (w - 1024.0) * factor));
    }
}

otpimage::image make_module(int n, std::mt19937& random) {
    std::normal_distribution<double> unit(0.0, 1.0);
    otpimage::image img = otpimage::good_module();
    img[field::module_id] = static_cast<uint8_t>(n);
    img[field::module_day] = static_cast<uint8_t>(11 + n / 100);  // four days of production
    otpimage::put_word(img, kSerialNumber, static_cast<uint16_t>(n));

    const double golden_rg = otp::word_at(img.data(), field::wb_golden_rg);
    const double golden_bg = otp::word_at(img.data(), field::wb_golden_bg);
    double rg = golden_rg * (1.0 + 0.015 * unit(random)), bg = golden_bg * (1.0 + 0.015 * unit(random));
    if (n == kBeyondLimit) rg = golden_rg * 1.19;
    otpimage::put_word(img, field::wb_rg, word(rg));
    otpimage::put_word(img, field::wb_bg, word(bg));
    otpimage::put_word(img, field::wb_grgb, word(1023.0 * (1.0 + 0.004 * unit(random))));

    const double infinity = 300 + 12 * unit(random);
    otpimage::put_word(img, field::af_infinity, word(infinity));
    otpimage::put_word(img, field::af_macro, word(infinity + 400 + 15 * unit(random)));
    otpimage::put_word(img, field::af_start_dac, word(infinity - 50));

    const uint32_t meshes[] = {field::lsc_r_mesh, field::lsc_gr_mesh, field::lsc_gb_mesh, field::lsc_b_mesh};
    for (const uint32_t mesh : meshes) scale_mesh(img, mesh, 1.0 + 0.02 * unit(random));
    if (n == kOutlier) scale_mesh(img, field::lsc_r_mesh, 1.3);

    const double pdaf_offset = 4 * unit(random);
    for (uint32_t k = 0; k < field::pdaf_map_entries; ++k)
        for (const uint32_t map : {field::pdaf_left_map, field::pdaf_right_map})
            otpimage::put_word(img, map + 2 * k, word(otp::word_at(img.data(), map + 2 * k) + pdaf_offset));

    otpimage::seal_all(img);
    if (n == kDamagedAutofocus) img[field::af_macro + 5] ^= 0x10;  // an uninterpreted byte, checksum left as it was
    if (n == kShort) img.resize(kShortSize);
    return img;
}

bool write_file(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lot_sample_maker DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::mt19937 random(2291);
    std::string list;
    char name[32];
    for (int n = 1; n <= kModules; ++n) {
        const otpimage::image img = make_module(n, random);
        std::snprintf(name, sizeof name, "module-%04d.bin", n);
        if (!write_file(dir + "/" + name, img.data(), img.size())) {
            std::fprintf(stderr, "lot_sample_maker: cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
        list += dir + "/" + name + "\n";
    }
    if (!write_file(dir + "/files.txt", list.data(), list.size())) {
        std::fprintf(stderr, "lot_sample_maker: cannot write %s/files.txt\n", dir.c_str());
        return 1;
    }
    return 0;
}
