/*
 * Loads the driver library, finds its entry point and keeps the descriptor through which later
 * calls go.
 */
#include "driver_session.h"

#include <dlfcn.h>

#include "input_error.h"

namespace tavik::otptool {

const char* default_library_path() { return TAVIK_DRIVER_PATH; }

driver_session::driver_session(const std::string& library_path) {
    handle_ = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw file_error(library_path, std::string("cannot load the driver: ") + dlerror());
    using entry_point = driver_descriptor* (*)();
    auto open_lib = reinterpret_cast<entry_point>(dlsym(handle_, "tavik_s5k2l9_ostrel_eeprom_open_lib"));
    if (open_lib == nullptr) {
        // A constructor that throws never reaches its destructor, so the handle is closed by hand.
        dlclose(handle_);
        throw file_error(library_path, "no entry point tavik_s5k2l9_ostrel_eeprom_open_lib");
    }
    // Saved before the entry point runs, so the snapshot holds nothing open_lib changes.
    state_ = std::make_unique<writable_state>(handle_);
    descriptor_ = open_lib();
}

driver_session::~driver_session() {
    // The saved state was built from the handle, so it goes before the library is unloaded.
    state_.reset();
    dlclose(handle_);
}

}  // namespace tavik::otptool
