// SPDX-License-Identifier: Apache-2.0
// Test harness: loads the real driver library the way the host does, and
// captures what it hands to the platform (log lines, property writes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "loaded_driver.h"
#include "platform_sink.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik::test {

using host::log_line;

// Everything the driver handed to __android_log_print and property_set, in
// order: the host library's capturing sink, installed for every test.
using platform_capture = host::capturing_sink;
platform_capture& captured();

// A scratch directory, removed with its contents on destruction.
using temp_dir = host::scratch_dir;

// One fresh load of libmmcamera_tavik_s5k2l9_ostrel_eeprom.so: the driver-wide
// state starts at zero. The export directory points at a scratch directory
// (export_dir()) so that no test touches /data. Clears the capture.
class driver {
public:
    driver();
    driver(const driver&) = delete;
    driver& operator=(const driver&) = delete;

    driver_descriptor* open_lib() { return loaded_.open_lib(); }  // the entry point
    driver_descriptor* descriptor() const { return descriptor_; }
    void decode(eeprom_ctrl* ctrl) const { loaded_.decode(ctrl); }            // descriptor slot 0x0004
    void report(eeprom_ctrl* ctrl) const { loaded_.report(ctrl); }            // descriptor slot 0x0000
    void lensshading(eeprom_ctrl* ctrl) const { loaded_.lensshading(ctrl); }  // the exported lens-shading operation
    void* symbol(const char* name) const { return loaded_.symbol(name); }
    void reset() const { loaded_.reset(); }
    const std::filesystem::path& export_dir() const { return export_dir_.path(); }
    std::filesystem::path export_file() const { return host::export_file_in(export_dir()); }

private:
    temp_dir export_dir_{"tavik-test"};
    host::export_dir_setting export_setting_{export_dir_.path()};
    bool capture_cleared_;  // before the load, so the capture starts with the entry point's line
    host::loaded_driver loaded_;
    driver_descriptor* descriptor_ = nullptr;
};

// Path of the built library.
const char* driver_path();

// A zero-filled control record, as a host that clears its record would pass.
std::unique_ptr<eeprom_ctrl> make_record();
// A record pointing at `image` (num_bytes = image.size() unless given).
std::unique_ptr<eeprom_ctrl> make_record(const std::vector<uint8_t>& image);
std::unique_ptr<eeprom_ctrl> make_record(const std::vector<uint8_t>& image, uint32_t num_bytes);

// Bytes that end right before an unreadable page: any read past the end faults.
class guarded_bytes {
public:
    explicit guarded_bytes(const std::vector<uint8_t>& bytes);
    guarded_bytes(const uint8_t* bytes, std::size_t size);
    ~guarded_bytes();
    guarded_bytes(const guarded_bytes&) = delete;
    guarded_bytes& operator=(const guarded_bytes&) = delete;
    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tavik::test
