#include "driver_library.h"

#include <dlfcn.h>
#include <stdexcept>
#include <string>

namespace tavik::bench {

driver_library::driver_library() {
    // Bound at load, as the host binds it, so that no lazy symbol lookup
    // lands inside a measured run.
    handle_ = dlopen(TAVIK_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    entry_ = reinterpret_cast<entry_point>(dlsym(handle_, "tavik_s5k2l9_ostrel_eeprom_open_lib"));
    if (entry_ == nullptr) throw std::runtime_error("the library has no entry point");
    descriptor_ = entry_();
}

driver_library::~driver_library() { dlclose(handle_); }

}  // namespace tavik::bench
