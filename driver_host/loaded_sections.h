// SPDX-License-Identifier: Apache-2.0
// The sections of a loaded shared object, as the section headers of its file
// describe them, at the addresses they were loaded at.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavik::host {

struct address_range {
    uintptr_t start;
    uintptr_t end;  // one past the last byte
};

// The writable sections of the object that `handle` (from dlopen) refers to
// whose names begin with `prefix`. Reads only the file's headers and section
// names, each bounded by the file's size; a file that does not hold them
// whole is an error (std::runtime_error).
std::vector<address_range> writable_sections_named(void* handle, std::string_view prefix);

// The counters and tables of sanitizer coverage (__sancov_cntrs,
// __sancov_bools, __sancov_pcs, ...) that -fsanitize=fuzzer-no-link puts in
// the object's writable memory. They are the fuzzer's, not the object's own:
// it clears and reads the counters around every input itself.
inline std::vector<address_range> coverage_sections(void* handle) {
    return writable_sections_named(handle, "__sancov_");
}

}  // namespace tavik::host
