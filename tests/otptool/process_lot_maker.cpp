// SPDX-License-Identifier: Apache-2.0
// process_lot_maker DIR --seed S [--days D] [--per-day N] [--drift-rg W]
//                   [--station-falloff F] [--shift-bg W]
// A production lot for the process-control tests and their demonstration:
// D days of N modules each (dates 2026-03-01 onward in the module
// information), every module's station 0-3 in byte 20 (uninterpreted),
// normal spreads around one golden sample drawn from seed S. Planted on
// request: an r/g drift of W words a day, station 2's lens-shading rise
// from the centre scaled by F in every channel, and b/g shifted by W words
// in every module. Writes DIR/module-NNNNN.bin and DIR/files.txt.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "otp_image_builder.h"

namespace {

using namespace tavik;
namespace field = otp::field;

// Generates a reproducible lot of module images, each one a varied copy of good_module. main reads
// the options into a plan, then walks day by day through the modules, has make_module vary and
// seal each image, saves it and collects its path for the list written at the end. One generator,
// seeded once, runs through the whole lot, so a module's spreads depend on its place in the
// sequence. The planted effects are added on top of those spreads.
constexpr uint32_t kStation = 20;
constexpr int kStations = 4, kShiftedStation = 2;

constexpr bool uninterpreted_byte(uint32_t offset) {
    // The ranges include their last byte. The static_assert below stops the build if the station
    // byte ever gets a meaning in the format.
    const otp::uninterpreted gaps = otp::uninterpreted_ranges(otp::section_id::module_info);
    for (std::size_t i = 0; i < gaps.count; ++i)
        if (gaps.ranges[i].first <= offset && offset <= gaps.ranges[i].last) return true;
    return false;
}
static_assert(uninterpreted_byte(kStation));

struct plan {
    std::string dir;
    unsigned seed = 1;
    int days = 13, per_day = 100;
    double drift_rg = 0, station_falloff = 1, shift_bg = 0;
};

// Clamping comes before rounding, so a large spread or shift ends at 0 or 65535 instead of
// wrapping round.
uint16_t word(double v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 65535.0))); }

void scale_mesh(otpimage::image& img, uint32_t mesh, double factor) {
    for (uint32_t k = 0; k < field::lsc_mesh_points; ++k) {
        // Only the distance from 1024 is scaled: with factor 0.5 a corner of 3072 becomes 2048,
        // while a centre of 1024 stays put.
        const double w = otp::word_at(img.data(), mesh + 2 * k);
        otpimage::put_word(img, mesh + 2 * k, word(1024.0 + (w - 1024.0) * factor));
    }
}

otpimage::image make_module(const plan& p, int n, int day, std::mt19937& random) {
    // The number and order of the draws do not depend on the plan's effects, so the same seed with
    // and without a drift gives the same noise. An added draw changes every later module.
    std::normal_distribution<double> unit(0.0, 1.0);
    otpimage::image img = otpimage::good_module();
    const int station = n % kStations;
    // The id is a single byte and wraps: module 256 gets id 0.
    img[field::module_id] = static_cast<uint8_t>(n);
    img[field::module_year] = 26;
    img[field::module_month] = 3;
    img[field::module_day] = static_cast<uint8_t>(1 + day);
    img[kStation] = static_cast<uint8_t>(station);
    const double golden_rg = otp::word_at(img.data(), field::wb_golden_rg);
    const double golden_bg = otp::word_at(img.data(), field::wb_golden_bg);
    // Day 0 carries no drift; with W = 2, day 5 adds 10 words.
    otpimage::put_word(img, field::wb_rg, word(golden_rg * (1.0 + 0.015 * unit(random)) + p.drift_rg * day));
    otpimage::put_word(img, field::wb_bg, word(golden_bg * (1.0 + 0.015 * unit(random)) + p.shift_bg));
    otpimage::put_word(img, field::wb_grgb, word(1023.0 * (1.0 + 0.004 * unit(random))));
    const double infinity = 300 + 12 * unit(random);
    otpimage::put_word(img, field::af_infinity, word(infinity));
    otpimage::put_word(img, field::af_macro, word(infinity + 400 + 15 * unit(random)));
    otpimage::put_word(img, field::af_start_dac, word(infinity - 50));
    for (const uint32_t mesh : {field::lsc_r_mesh, field::lsc_gr_mesh, field::lsc_gb_mesh, field::lsc_b_mesh})
        scale_mesh(img, mesh, (1.0 + 0.005 * unit(random)) * (station == kShiftedStation ? p.station_falloff : 1.0));
    // Sealing comes last because the checksums must match the bytes written above.
    otpimage::seal_all(img);
    return img;
}

bool write_file(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    // fclose runs even after a short write, and its result counts because buffered data may fail
    // to reach the file only then.
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    plan p;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // A missing value or an unknown option empties dir and ends the loop, which leads to the
        // usage message below.
        if (a[0] != '-') p.dir = a;
        else if (v == nullptr) p.dir.clear(), i = argc;
        else if (a == "--seed") p.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--days") p.days = std::atoi(argv[++i]);
        else if (a == "--per-day") p.per_day = std::atoi(argv[++i]);
        else if (a == "--drift-rg") p.drift_rg = std::atof(argv[++i]);
        else if (a == "--station-falloff") p.station_falloff = std::atof(argv[++i]);
        else if (a == "--shift-bg") p.shift_bg = std::atof(argv[++i]);
        else p.dir.clear(), i = argc;
    }
    // atoi gives 0 for text that is not a number, so the lower bounds reject that too. The upper
    // bound keeps the day byte within 1 to 28.
    if (p.dir.empty() || p.days < 1 || p.days > 28 || p.per_day < 1) {
        std::fprintf(stderr, "usage: process_lot_maker DIR --seed S [--days D<=28] [--per-day N] [--drift-rg W] "
                             "[--station-falloff F] [--shift-bg W]\n");
        return 2;
    }
    std::mt19937 random(p.seed);
    std::string list;
    char name[32];
    int n = 0;
    for (int day = 0; day < p.days; ++day)
        for (int k = 0; k < p.per_day; ++k) {
            // Numbering starts at 1 and runs on across days, so file names never repeat.
            const otpimage::image img = make_module(p, ++n, day, random);
            std::snprintf(name, sizeof name, "module-%05d.bin", n);
            if (!write_file(p.dir + "/" + name, img.data(), img.size())) {
                std::fprintf(stderr, "process_lot_maker: cannot write %s/%s\n", p.dir.c_str(), name);
                return 1;
            }
            list += p.dir + "/" + name + "\n";
        }
    if (!write_file(p.dir + "/files.txt", list.data(), list.size())) {
        std::fprintf(stderr, "process_lot_maker: cannot write %s/files.txt\n", p.dir.c_str());
        return 1;
    }
    return 0;
}
