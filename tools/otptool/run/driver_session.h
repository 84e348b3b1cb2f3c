// SPDX-License-Identifier: Apache-2.0
// otptool's hold on the driver: the development host's load of the library
// (fresh load, entry point, descriptor, reset between images), with a library
// that cannot be loaded reported as the user's input error.
#pragma once

#include <memory>
#include <string>

#include "input_error.h"
#include "install_layout.h"
#include "loaded_driver.h"

namespace tavik::otptool {

inline std::unique_ptr<host::loaded_driver> load_driver(const std::string& library_path) {
    // Empty: the default, when otptool could not locate itself.
    if (library_path.empty()) throw input_error(cannot_locate_itself("--library PATH"));
    try {
        return std::make_unique<host::loaded_driver>(library_path);
    } catch (const host::load_error& e) {
        throw file_error(library_path, e.what());
    }
}

}  // namespace tavik::otptool
