// SPDX-License-Identifier: Apache-2.0
#include "loaded_driver.h"

#include <cstdlib>
#include <dlfcn.h>

#include "format/host_contract.h"
#include "writable_state.h"

namespace tavik::host {

loaded_driver::loaded_driver(const std::string& path) {
    // RTLD_NOLOAD loads nothing: it returns a handle only if the library is already resident. That
    // handle counts as a reference, so it is closed before the refusal.
    if (void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD); still != nullptr) {
        dlclose(still);
        throw load_error(path + ": the driver is still loaded: its state would not be fresh");
    }
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw load_error(std::string("cannot load the driver: ") + dlerror());
    entry_ = reinterpret_cast<entry_point>(dlsym(handle_, "tavik_s5k2l9_ostrel_eeprom_open_lib"));
    lensshading_ = reinterpret_cast<tavik_eeprom_op>(dlsym(handle_, "tavik_s5k2l9_ostrel_eeprom_format_lensshading"));
    // The destructor does not run when a constructor throws, so each failure after the load closes
    // the handle itself.
    if (entry_ == nullptr || lensshading_ == nullptr) {
        dlclose(handle_);
        throw load_error(path + ": not the driver: its exported operations are missing");
    }
    try {
        // A library built for fuzzing keeps the fuzzer's coverage counters
        // in its writable memory: a reset leaves them to the fuzzer.
        state_ = std::make_unique<writable_state>(handle_, coverage_sections(handle_));
    } catch (const std::exception& e) {
        dlclose(handle_);
        throw load_error(path + ": " + e.what());
    }
    // Called only after state_ has been built, so what the entry point writes in the library comes
    // later than that.
    descriptor_ = entry_();
}

loaded_driver::~loaded_driver() {
    // Members are destroyed after this body, which would be after dlclose; state_ was built over
    // the library's memory and has to go while it is still mapped.
    state_.reset();
    dlclose(handle_);
}

void* loaded_driver::symbol(const char* name) const { return dlsym(handle_, name); }

void loaded_driver::reset() const { state_->restore(); }

scratch_dir::scratch_dir(const char* prefix, const std::filesystem::path& parent) {
    std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so pattern then holds the real directory name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory in " + pattern);
    path_ = pattern;
}

scratch_dir::~scratch_dir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

export_dir_setting::export_dir_setting(const std::filesystem::path& dir) {
    // The directory /tmp/a becomes "/tmp/a/". setenv copies the string, so the local may go.
    const std::string value = dir.string() + "/";
    setenv("TAVIK_EXPORT_DIR", value.c_str(), 1);
}

// Leaves the variable unset, whatever it held before construction.
export_dir_setting::~export_dir_setting() { unsetenv("TAVIK_EXPORT_DIR"); }

std::filesystem::path export_file_in(const std::filesystem::path& dir) { return dir / otp::kExportFileName; }

}  // namespace tavik::host
