// SPDX-License-Identifier: Apache-2.0
// Where otptool finds the driver and the bundled samples: relative to its own
// executable, so that the build tree, an installed tree and an installed tree
// moved elsewhere all work. No absolute path of the build is compiled in.
#pragma once

#include <string>

namespace tavik::otptool {

// The driver library: beside the executable's lib/ in an installed tree,
// or where the build put it. The default of --library.
std::string driver_library_path();

// The directory of the built sample images (good_module.bin, ...).
std::string samples_directory();

// The good module's image, built from samples/ with otptool.
const char* bundled_sample();

}  // namespace tavik::otptool
