// SPDX-License-Identifier: Apache-2.0
// What one fuzz case must leave behind when it is the only input a freshly
// loaded driver has seen, worked out from the format module alone: which
// sections it accepts, and the limit tests of white balance and autofocus.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fuzz_input.h"
#include "platform_sink.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik::fuzz {

struct expected_outcome {
    bool published = false;  // the decode operation ran on an image and published its status
    uint32_t status = 0;     // otp_status: the bits of the sections not accepted, and the limit bits
    uint32_t items[TAVIK_ITEMS_WORDS] = {};
};

expected_outcome expect_outcome(const fuzz_case& c);

// Empty when the property writes and the item report are the expected ones;
// otherwise the first difference.
std::string outcome_problem(const expected_outcome& e, std::span<const host::property_write> written,
                            const eeprom_ctrl& record);

}  // namespace tavik::fuzz
