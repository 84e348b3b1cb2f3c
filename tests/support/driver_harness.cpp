// SPDX-License-Identifier: Apache-2.0
#include "driver_harness.h"

#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace tavik::test {

// Gives tests a shared log and property capture, a freshly loaded driver, control records and
// buffers that fault when overread. The capture is one static object whose sink is installed on
// the first call, so each driver instance only clears it and then loads the library.
platform_capture& captured() {
    static platform_capture capture;
    static const bool installed = (host::use_sink(capture), true);
    static_cast<void>(installed);
    return capture;
}

const char* driver_path() { return host::built_driver_path(); }

// Members initialise in declaration order: export directory and setting first, then the clear, the
// load, and last the descriptor, which needs loaded_. Reordering them in the class breaks this.
driver::driver() : capture_cleared_((captured().clear(), true)), descriptor_(loaded_.descriptor()) {}

std::unique_ptr<eeprom_ctrl> make_record() { return std::make_unique<eeprom_ctrl>(); }

std::unique_ptr<eeprom_ctrl> make_record(const std::vector<uint8_t>& image) {
    return make_record(image, static_cast<uint32_t>(image.size()));
}

// The record only points into `image`, which must outlive it and not reallocate.
std::unique_ptr<eeprom_ctrl> make_record(const std::vector<uint8_t>& image, uint32_t num_bytes) {
    auto ctrl = make_record();
    ctrl->buffer = image.data();
    ctrl->num_bytes = num_bytes;
    return ctrl;
}

guarded_bytes::guarded_bytes(const std::vector<uint8_t>& bytes) : guarded_bytes(bytes.data(), bytes.size()) {}

guarded_bytes::guarded_bytes(const uint8_t* bytes, std::size_t size) : size_(size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up: 5000 bytes with 4096-byte pages take 2 data pages plus the guard, and the data
    // starts at 8192 - 5000 = 3192. Size 0 leaves just the guard page.
    const std::size_t data_pages = (size + page - 1) / page;
    mapping_size_ = (data_pages + 1) * page;
    mapping_ = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    auto* base = static_cast<uint8_t*>(mapping_);
    uint8_t* guard = base + data_pages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    uint8_t* start = guard - size;
    if (size != 0) std::memcpy(start, bytes, size);
    data_ = start;
}

guarded_bytes::~guarded_bytes() { munmap(mapping_, mapping_size_); }

}  // namespace tavik::test

