// SPDX-License-Identifier: Apache-2.0
// One image through the driver, as decode and report both need it: the run
// with everything captured, in an export directory of its own, handed on as
// one typed decode.
#pragma once

#include <functional>
#include <string>

#include "decode_document.h"
#include "options.h"

namespace tavik::otptool {

// Warns on standard error about a short image, then hands the decode to
// `use` while the run it refers to lives. Throws input_error for a file that
// cannot be read or a refused length. `image` empty: the bundled good sample.
void decode_image(const std::string& image, const run_options& options, const std::function<void(const decode_result&)>& use);

}  // namespace tavik::otptool
