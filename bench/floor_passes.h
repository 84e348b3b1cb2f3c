// SPDX-License-Identifier: Apache-2.0
// The floor of a decoding run: the least work any decoder of this image has
// to do. Kept in a file of their own so that the compiler sees the passes
// only through their calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik::bench {

// Reads every byte of the image once and returns their sum.
uint32_t sum_image(const uint8_t* image, uint32_t size);

struct store_counts {
    std::size_t floats;
    std::size_t words;
};

// Writes as many floats and 16-bit words as a good run stores, into the same
// members of the record, each from `seed`; returns how many of each it wrote.
store_counts store_like_a_good_run(eeprom_ctrl& ctrl, uint32_t seed);

}  // namespace tavik::bench
