// SPDX-License-Identifier: Apache-2.0
// The driver library loaded the way the camera host loads it: dlopen, the
// entry point, then every call through the descriptor it returns (and the
// exported lens-shading operation, which the descriptor does not hold).
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik::host {

class writable_state;

struct load_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The library this tree built.
const char* built_driver_path();

// One fresh load of the library: the driver-wide state starts at zero. A
// library that is still loaded in this process is refused, since its state
// would not be fresh. Throws load_error.
class loaded_driver {
public:
    explicit loaded_driver(const std::string& path = built_driver_path());
    ~loaded_driver();
    loaded_driver(const loaded_driver&) = delete;
    loaded_driver& operator=(const loaded_driver&) = delete;

    driver_descriptor* open_lib() const { return entry_(); }   // the entry point, again
    driver_descriptor* descriptor() const { return descriptor_; }
    void decode(eeprom_ctrl* ctrl) const { descriptor_->format_calibration_data(ctrl); }  // slot 0x0004
    void report(eeprom_ctrl* ctrl) const { descriptor_->get_calibration_items(ctrl); }    // slot 0x0000
    void lensshading(eeprom_ctrl* ctrl) const { lensshading_(ctrl); }
    void* symbol(const char* name) const;

    // Puts the library's writable memory (its descriptor and driver-wide
    // state) back as it was right after the load, so that the next image is
    // decoded as by a freshly loaded driver. Sanitizer coverage counters in
    // that memory (a library built for fuzzing) are left as they are.
    void reset() const;

private:
    using entry_point = driver_descriptor* (*)();
    void* handle_ = nullptr;
    entry_point entry_ = nullptr;
    tavik_eeprom_op lensshading_ = nullptr;
    std::unique_ptr<writable_state> state_;
    driver_descriptor* descriptor_ = nullptr;
};

// A directory made for one program run under `parent` (the temporary
// directory unless given), removed with its contents.
class scratch_dir {
public:
    explicit scratch_dir(const char* prefix = "tavik",
                         const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points the driver's export at `dir` (TAVIK_EXPORT_DIR, read by host builds
// of the driver at every export) for the lifetime of this object, so that
// nothing on the development machine writes under /data.
class export_dir_setting {
public:
    explicit export_dir_setting(const std::filesystem::path& dir);
    ~export_dir_setting();
    export_dir_setting(const export_dir_setting&) = delete;
    export_dir_setting& operator=(const export_dir_setting&) = delete;
};

// The file the driver exports to in `dir`.
std::filesystem::path export_file_in(const std::filesystem::path& dir);

}  // namespace tavik::host
