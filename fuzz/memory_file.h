// SPDX-License-Identifier: Apache-2.0
// The fuzz input as a file that a reader opens by name: one memory file for
// the whole run, its contents replaced for each input, named
// /proc/self/fd/N. A regular file, as the readers ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik::fuzz {

class memory_file {
public:
    memory_file();
    // Replaces the contents; returns the name to open.
    const std::string& hold(const uint8_t* data, std::size_t size);

private:
    int fd_;
    std::string name_;
};

}  // namespace tavik::fuzz
