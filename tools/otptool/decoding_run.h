// SPDX-License-Identifier: Apache-2.0
// One image through the driver, as decode and report both need it: read the
// file, load the library, decode and take the item report, and gather it all
// into the decode document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "description.h"

namespace tavik::otptool {

struct decoding_request {
    std::string image;  // empty: the bundled good sample
    bool allow_long = false;
    std::string export_dir;  // empty: a temporary directory
    std::string library;
};

struct decoded_image {
    std::vector<uint8_t> image;  // as read
    json doc;                    // the decode document
};

// Warns on standard error about a short image. Throws input_error for a
// file that cannot be read or a refused length.
decoded_image decode_image(const decoding_request& request);

}  // namespace tavik::otptool
