// SPDX-License-Identifier: Apache-2.0
#include "memory_file.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace tavik::fuzz {

memory_file::memory_file() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    // The name resolves through the open descriptor, so it works only while fd_ stays open.
    name_ = "/proc/self/fd/" + std::to_string(fd_);
}

const std::string& memory_file::hold(const uint8_t* data, std::size_t size) {
    // Emptying the file first keeps a shorter input from ending in the tail of the previous one;
    // size 0 leaves it empty.
    if (ftruncate(fd_, 0) != 0) std::abort();
    std::size_t at = 0;
    while (at < size) {
        // pwrite may take fewer bytes than asked, so each pass resumes at the first unwritten one.
        const ssize_t n = pwrite(fd_, data + at, size - at, static_cast<off_t>(at));
        if (n <= 0) std::abort();
        at += static_cast<std::size_t>(n);
    }
    return name_;
}

}  // namespace tavik::fuzz
