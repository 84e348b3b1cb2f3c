// The writable memory of one loaded shared object (.data and .bss: for the
// driver, its descriptor and its driver-wide state), saved right after the
// load and put back on request. Putting it back returns the library to the
// state it had when it was loaded, as if it had been loaded afresh, at the
// cost of a copy instead of a dlclose and dlopen.
#pragma once

#include <cstdint>
#include <vector>

namespace tavik::host {

class writable_state {
public:
    // Saves the writable segments of the object that `handle` (from dlopen)
    // refers to. The part the loader makes read-only after relocation is left
    // out.
    explicit writable_state(void* handle);

    void restore() const;

private:
    struct region {
        uint8_t* start;
        std::vector<uint8_t> saved;
    };
    std::vector<region> regions_;
};

}  // namespace tavik::host
