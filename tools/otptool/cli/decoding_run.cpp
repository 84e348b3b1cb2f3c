// SPDX-License-Identifier: Apache-2.0
#include "decoding_run.h"

#include <cstdio>

#include "export_directory.h"
#include "image_run.h"
#include "input_file.h"
#include "install_layout.h"

namespace tavik::otptool {

void decode_image(const std::string& image, const run_options& options, const std::function<void(const decode_result&)>& use) {
    // The export directory first: one that cannot take the file is refused before any decode.
    const export_directory exports(options.export_dir);
    const std::string path = image.empty() ? bundled_sample() : image;
    image_runner runner(options.library, image_runner::capture::everything, exports.target(),
                        image_runner::load::after_first_read);
    const run_result& run = runner.run(path, {.shape = options.read.shape()});
    if (const std::string warning = short_image_warning(path, run.image.size()); !warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());
    if (const std::string warning = fill_warning(path, run.source_size, run.fill); !warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    const calibration_values values = calibration_values_of(run);
    use({.run = run, .values = values, .exported = export_outcome_of(run, {.file = exports.file(), .kept = exports.kept()})});
}

}  // namespace tavik::otptool
