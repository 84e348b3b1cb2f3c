// Image files: read whole with one open and close, into a buffer the caller
// reuses from image to image; written whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavik::otptool {

// Replaces `bytes` with the file's contents. An image longer than the OTP
// image is refused unless `allow_long`; a shorter one is returned as it is.
// Throws input_error naming the file for a missing or unreadable file, a
// directory and a refused length.
void read_image(const std::string& path, bool allow_long, std::vector<uint8_t>& bytes);

// Any file, whole (descriptions).
std::string read_text(const std::string& path);

// Writes a temporary file beside `path` and renames it over `path`, so that
// `path` holds either its old contents or all of `bytes`. Throws input_error.
void write_atomically(const std::string& path, std::span<const uint8_t> bytes);

// The warning for an image shorter than the OTP image, or "" when it is not.
std::string short_image_warning(const std::string& path, std::size_t size);

}  // namespace tavik::otptool
