// SPDX-License-Identifier: Apache-2.0
// decode: one image through the driver, reported for a person or as JSON.
#include <cstdio>

#include "commands.h"
#include "decode_text.h"
#include "decoding_run.h"
#include "json_layout.h"
#include "input_file.h"
#include "output_file.h"

namespace tavik::otptool {

// Decodes one image, renders the document as JSON or text on standard output and returns 0;
// failures in decode_image leave as exceptions. The text output and the export warning are both
// drawn from the same document.
int run_decode(const decode_options& options) {
    const decoded_image decoded = decode_image({.image = options.image,
                                                .allow_long = options.allow_long,
                                                .export_dir = options.export_dir,
                                                .library = options.library});
    const std::string text = options.json ? layout_json(decoded.doc) : decode_text(decoded.doc, options.log);
    // JSON readers find the failure in open_failed, so the warning is for text output. It goes to
    // standard error and stays out of redirected output.
    if (const json& a = decoded.doc["arcsoft"]; !options.json && a["open_failed"].get<bool>())
        std::fprintf(stderr, "warning: %s: the driver could not open the export file (%s)\n",
                     shown_name(a["path"].get<std::string>()).c_str(), export_failure(a).c_str());
    write_stdout(text);
    return 0;
}

}  // namespace tavik::otptool
