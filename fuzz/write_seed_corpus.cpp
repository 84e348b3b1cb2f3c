// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpus: the built-in seed inputs, and every OTP image file
// of an optional image directory (the samples, when otptool has built them),
// each as a decode input with its checksums left as they are.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_input.h"
#include "seed_inputs.h"

namespace {

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool add_image_file(const std::filesystem::path& dir, const std::filesystem::path& image_path) {
    std::ifstream in(image_path, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    using namespace tavik::fuzz;
    return write_file(dir / ("sample-" + image_path.stem().string()),
                      make_input(kDecode, keep_as_given(0x3F), image));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [IMAGE_DIR]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const auto& seed : tavik::fuzz::seed_inputs()) {
        if (!write_file(dir / seed.name, seed.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", (dir / seed.name).c_str());
            return 1;
        }
    }
    if (argc < 3) return 0;
    std::error_code error;
    const std::filesystem::directory_iterator images(argv[2], error);
    if (error) {
        std::fprintf(stderr, "cannot list %s: %s\n", argv[2], error.message().c_str());
        return 1;
    }
    for (const auto& entry : images) {
        if (!entry.is_regular_file()) continue;
        if (!add_image_file(dir, entry.path())) {
            std::fprintf(stderr, "cannot read %s\n", entry.path().c_str());
            return 1;
        }
    }
    return 0;
}
