// decode: one image through the driver, reported for a person or as JSON.
#include <cstdio>

#include "commands.h"
#include "decode_text.h"
#include "decoding_run.h"
#include "json_layout.h"

namespace tavik::otptool {

int run_decode(const decode_options& options) {
    const decoded_image decoded = decode_image({.image = options.image,
                                                .allow_long = options.allow_long,
                                                .export_dir = options.export_dir,
                                                .library = options.library});
    const std::string text = options.json ? layout_json(decoded.doc) : decode_text(decoded.doc, options.log);
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace tavik::otptool
