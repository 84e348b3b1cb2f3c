// SPDX-License-Identifier: Apache-2.0
// The path of the library this tree built, in its own object file: a program
// that always names the library it loads (otptool, found beside itself)
// links none of the build tree's paths.
#include "loaded_driver.h"

namespace tavik::host {

const char* built_driver_path() { return TAVIK_DRIVER_PATH; }

}  // namespace tavik::host
