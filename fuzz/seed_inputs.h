// SPDX-License-Identifier: Apache-2.0
// The seed corpus: realistic images in the fuzz input format, from the good
// module and the ways a real EEPROM goes wrong (blank, half-programmed,
// corrupted, cut short, values out of their ranges).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::fuzz {

struct seed_input {
    std::string name;             // a file name for the corpus directory
    std::vector<uint8_t> bytes;   // control bytes, then the image
};

std::vector<seed_input> seed_inputs();

}  // namespace tavik::fuzz
