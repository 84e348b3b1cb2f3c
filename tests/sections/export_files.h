// SPDX-License-Identifier: Apache-2.0
// Reading and preparing export files for the arcsoft tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <vector>

#include "otp_image_builder.h"

namespace tavik::test {

std::vector<uint8_t> file_bytes(const std::filesystem::path& path);
// Permission bits of the file (st_mode & 07777).
mode_t file_mode(const std::filesystem::path& path);
// Writes `bytes` to a new file and gives it `mode`, whatever the umask.
void make_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, mode_t mode);
// Bytes that differ from any blob: 0, 7, 14, ...
std::vector<uint8_t> pattern(std::size_t size);
// The first `size` bytes of the image's arcsoft blob.
std::vector<uint8_t> blob(const otpimage::image& img, std::size_t size = otp::field::arcsoft_blob_size);

}  // namespace tavik::test
