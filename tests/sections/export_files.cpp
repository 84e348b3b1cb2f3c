// SPDX-License-Identifier: Apache-2.0
#include "export_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace tavik::test {

// An empty file gives an empty vector, while one that can't be opened throws.
std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t file_mode(const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    return st.st_mode & 07777;
}

void make_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    // Unlike the mode given at creation, chmod isn't filtered by the umask. The stream is already
    // closed here.
    if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path.string());
}

std::vector<uint8_t> pattern(std::size_t size) {
    std::vector<uint8_t> out(size);
    // Values wrap at 256: index 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(7 * i);
    return out;
}

std::vector<uint8_t> blob(const otpimage::image& img, std::size_t size) {
    // Nothing checks the range, so the blob offset plus size must lie within the image.
    const auto start = img.begin() + otp::field::arcsoft_blob;
    return {start, start + static_cast<std::ptrdiff_t>(size)};
}

}  // namespace tavik::test
