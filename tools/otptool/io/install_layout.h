// SPDX-License-Identifier: Apache-2.0
// Where otptool finds the driver and the bundled samples. Each otptool knows
// its own tree: the one this build runs was told where the build puts them,
// the installed one where the install puts them, both relative to the
// directory of the executable itself (so that a tree moved whole still
// works). Nothing is looked for anywhere else: no other tree's layout, no
// path relative to the working directory.
#pragma once

#include <string>

namespace tavik::otptool {

// The driver library, the default of --library; empty when the tool cannot
// tell where its own executable is.
std::string driver_library_path();

// The directory of the built sample images (good_module.bin, ...); empty
// when the tool cannot tell where its own executable is.
std::string samples_directory();

// The good module's image, built from samples/ with otptool. Throws
// input_error when the tool cannot tell where its own executable is.
const char* bundled_sample();

// The line that explains an empty default: the tool could not locate itself.
std::string cannot_locate_itself(const std::string& what_to_give);

}  // namespace tavik::otptool
