// SPDX-License-Identifier: Apache-2.0
// make_dumps DIR COUNT: writes COUNT good module dumps DIR/000000.bin ... for
// the batch measurement, each with a module identifier and date of its own
// (and the module-information checksum that goes with them), so no two
// files are the same.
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

bool write_dump(const std::string& path, const otpimage::image& img) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(img.data(), 1, img.size(), f) == img.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_dumps DIR COUNT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    otpimage::image img = otpimage::good_module();
    char name[32];
    for (unsigned long n = 0; n < count; ++n) {
        make_unique_module(img, n);
        std::snprintf(name, sizeof name, "/%06lu.bin", n);
        if (!write_dump(dir + name, img)) {
            std::fprintf(stderr, "make_dumps: cannot write %s%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}
