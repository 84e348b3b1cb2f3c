// SPDX-License-Identifier: Apache-2.0
// How a fuzz input becomes one driver call: two control bytes, then the OTP
// image handed over as buffer and num_bytes.
//
//   byte 0  the operation: one value in eight calls the exported lens-shading
//           operation directly, the rest run the whole decode operation;
//   byte 1  checksum repair: below 0xC0 every section that lies inside the
//           image gets the checksum its data calls for, so that the fuzzer
//           reaches the decoders behind the checksums; from 0xC0 up, the low
//           six bits name the sections (bit i for kSections[i]) that keep
//           their bytes as given, and only the others are repaired;
//   rest    the image, at most kMaxImageBytes of it.
//
// The repair happens here, in front of the driver: the driver has no switch
// that skips its checksums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavik::fuzz {

inline constexpr std::size_t kControlBytes = 2;
inline constexpr std::size_t kMaxImageBytes = 8192;
inline constexpr std::size_t kMaxInputBytes = kControlBytes + kMaxImageBytes;

enum class operation : uint8_t { decode, lens_shading };

// Control byte values for building inputs on purpose.
inline constexpr uint8_t kDecode = 0;
inline constexpr uint8_t kLensShading = 7;
inline constexpr uint8_t kRepairAll = 0;
constexpr uint8_t keep_as_given(uint8_t section_bits) { return static_cast<uint8_t>(0xC0 | (section_bits & 0x3F)); }

struct fuzz_case {
    operation op;
    std::vector<uint8_t> image;  // num_bytes is image.size()
};

// The call an input stands for, with its checksums repaired as byte 1 says.
fuzz_case read_case(std::span<const uint8_t> input);

// The input that read_case turns back into this call (before any repair).
std::vector<uint8_t> make_input(uint8_t op_byte, uint8_t repair_byte, std::span<const uint8_t> image);

// Seals every section that lies wholly inside `image`, except those named in
// `keep_mask` (bit i for kSections[i]).
void repair_checksums(std::span<uint8_t> image, uint8_t keep_mask);

}  // namespace tavik::fuzz
