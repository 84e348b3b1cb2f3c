// SPDX-License-Identifier: Apache-2.0
// One fuzz case through the driver, as the only input a freshly loaded
// driver sees, with the record checks of record_invariants.h and the outcome
// of expected_outcome.h: used by the fuzz target and by the corpus replay
// test.
#pragma once

#include <string>

#include "fuzz_input.h"
#include "loaded_driver.h"
#include "platform_sink.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik::fuzz {

// Puts the driver's state back as it was at load and clears `properties`
// (the slots of the installed platform sink), fills `record` with the
// host's pattern, points it at `buffer` (the case's image, wherever the
// caller placed it), makes the case's call and then an item report. Checks
// that each call wrote only its own members of the record, that the item
// words have the report's shape, and that the property writes and the item
// report are those the format module gives for this image. Returns what
// went wrong, empty when nothing did. `scratch` holds the record as it was
// before each call.
std::string run_checked(const host::loaded_driver& driver, host::property_slots& properties, const fuzz_case& c,
                        const uint8_t* buffer, eeprom_ctrl& record, eeprom_ctrl& scratch);

}  // namespace tavik::fuzz
