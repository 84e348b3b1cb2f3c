// SPDX-License-Identifier: Apache-2.0
// The writable memory of one loaded shared object (.data and .bss: for the
// driver, its descriptor and its driver-wide state), saved right after the
// load and put back on request. Putting it back returns the library to the
// state it had when it was loaded, as if it had been loaded afresh, at the
// cost of a copy instead of a dlclose and dlopen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loaded_sections.h"

namespace tavik::host {

class writable_state {
public:
    // Saves the writable segments of the object that `handle` (from dlopen)
    // refers to. The part the loader makes read-only after relocation is left
    // out, and so are the `kept` ranges: restore() leaves them as they are.
    explicit writable_state(void* handle, std::span<const address_range> kept = {});

    void restore() const;

private:
    struct region {
        uint8_t* start;
        std::vector<uint8_t> saved;
    };
    std::vector<region> regions_;
};

}  // namespace tavik::host
