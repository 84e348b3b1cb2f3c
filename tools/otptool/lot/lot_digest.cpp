// SPDX-License-Identifier: Apache-2.0
#include "lot_digest.h"

#include <cstring>
#include <openssl/evp.h>
#include <stdexcept>
#include <xxhash.h>

namespace tavik::otptool {

// Two ways lead to an image's 64-bit hash: straight from its bytes here, or from its SHA-256
// below. They give different values for the same image, so only hashes made the same way can be
// compared.
uint64_t image_hash_of(std::span<const uint8_t> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

uint64_t image_hash_of_digest(const std::array<uint8_t, 32>& sha256) {
    uint64_t hash = 0;
    // Takes the first 8 of the 32 bytes, in the machine's byte order.
    std::memcpy(&hash, sha256.data(), sizeof hash);
    return hash;
}

struct sha256_digest::state {
    EVP_MD* md = nullptr;
    EVP_MD_CTX* context = nullptr;
};

sha256_digest::sha256_digest() : state_(new state) {
    state_->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    state_->context = EVP_MD_CTX_new();
    if (state_->md == nullptr || state_->context == nullptr) {
        // Either pointer may be null here; both free functions accept that.
        EVP_MD_CTX_free(state_->context);
        EVP_MD_free(state_->md);
        delete state_;
        throw std::runtime_error("libcrypto offers no SHA-256");
    }
}

sha256_digest::~sha256_digest() {
    EVP_MD_CTX_free(state_->context);
    EVP_MD_free(state_->md);
    delete state_;
}

std::array<uint8_t, 32> sha256_digest::of(std::span<const uint8_t> bytes) {
    std::array<uint8_t, 32> out{};
    unsigned int length = 0;
    // Init starts the context afresh, so one object serves many images, but not two threads at
    // once.
    if (EVP_DigestInit_ex(state_->context, state_->md, nullptr) != 1 ||
        EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(state_->context, out.data(), &length) != 1 || length != out.size())
        throw std::runtime_error("SHA-256 failed");
    return out;
}

}  // namespace tavik::otptool
