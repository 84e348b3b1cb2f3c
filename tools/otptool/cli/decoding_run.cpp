#include "decoding_run.h"

#include <cstdio>

#include "decode_document.h"
#include "export_directory.h"
#include "image_run.h"
#include "input_file.h"
#include "install_layout.h"

namespace tavik::otptool {

decoded_image decode_image(const decoding_request& request) {
    // The export directory first: one that cannot take the file is refused before any decode.
    const export_directory exports(request.export_dir);
    const std::string path = request.image.empty() ? bundled_sample() : request.image;
    image_runner runner(request.library, image_runner::capture::everything, exports.file(),
                        image_runner::load::after_first_read);
    const run_result& run = runner.run(path, request.allow_long);
    if (const std::string warning = short_image_warning(path, run.image.size()); !warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());
    decoded_image out;
    out.image.assign(run.image.begin(), run.image.end());
    out.doc = decode_document(run, calibration_values_of(run), {.file = exports.file(), .kept = exports.kept()});
    return out;
}

}  // namespace tavik::otptool
