// SPDX-License-Identifier: Apache-2.0
// SHA-256 of image bytes through OpenSSL's libcrypto, one context reused
// from image to image; and a fast 64-bit hash (XXH3) that finds the
// candidates for identical images, which SHA-256 then confirms.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tavik::otptool {

uint64_t image_hash_of(std::span<const uint8_t> bytes);
// The same hash's part, for a lot whose every image read has its SHA-256:
// the digest's first eight bytes, which a CSV read back gives too.
uint64_t image_hash_of_digest(const std::array<uint8_t, 32>& sha256);

class sha256_digest {
public:
    sha256_digest();
    ~sha256_digest();
    sha256_digest(const sha256_digest&) = delete;
    sha256_digest& operator=(const sha256_digest&) = delete;

    std::array<uint8_t, 32> of(std::span<const uint8_t> bytes);

private:
    struct state;
    state* state_;
};

}  // namespace tavik::otptool
