// SPDX-License-Identifier: Apache-2.0
// dump: an image as its JSON description; build: a description as an image.
#include <cstdio>
#include <vector>

#include "commands.h"
#include "description.h"
#include "input_error.h"
#include "input_file.h"
#include "output_file.h"
#include "json_layout.h"

namespace tavik::otptool {

int run_dump(const dump_options& options) {
    std::vector<uint8_t> image;
    // Of a whole-part read, the image alone is described.
    image.resize(read_image(options.image, {.shape = options.read.shape()}, image));
    if (const std::string warning = short_image_warning(options.image, image.size()); !warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());
    const std::string text = layout_json(describe_image(image));
    if (options.output.empty()) {
        write_stdout(text);
        return 0;
    }
    write_output(options.output, text);
    return 0;
}

int run_build(const build_options& options) {
    const json description = parse_description(read_description_text(options.description), options.description);
    otpimage::image image;
    try {
        image = build_image(description, options.description);
    } catch (const json::exception& e) {
        // Every field is checked before it is converted; this is the net under
        // those checks. nlohmann's messages name no values, only bounded keys.
        throw file_error(options.description, "cannot read the description: " + std::string(e.what()).substr(0, 200));
    }
    for (const std::string& warning : checksum_warnings(description, image, options.description))
        std::fprintf(stderr, "%s\n", warning.c_str());
    write_output(options.output, image);
    return 0;
}

}  // namespace tavik::otptool
