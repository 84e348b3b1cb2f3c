// One fuzz case through the driver, with the record checks of
// record_invariants.h: used by the fuzz target and by the corpus replay test.
#pragma once

#include <string>

#include "fuzz_input.h"
#include "record_invariants.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik::fuzz {

struct driver_ops {
    tavik_eeprom_op decode;        // descriptor slot 0x0004
    tavik_eeprom_op report;        // descriptor slot 0x0000
    tavik_eeprom_op lens_shading;  // the exported lens-shading operation
};

// Fills `record` with the host's pattern, points it at `buffer` (the case's
// image, wherever the caller placed it), makes the case's call and then an
// item report. Returns what went wrong, empty when nothing did. `scratch`
// holds the record as it was before each call.
std::string run_checked(const driver_ops& ops, const fuzz_case& c, const uint8_t* buffer, eeprom_ctrl& record,
                        eeprom_ctrl& scratch);

}  // namespace tavik::fuzz
