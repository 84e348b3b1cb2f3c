// SPDX-License-Identifier: Apache-2.0
// decode: one image through the driver, reported for a person or as JSON.
#include <cstdio>

#include "commands.h"
#include "decode_text.h"
#include "decoding_run.h"
#include "input_file.h"
#include "json_layout.h"
#include "output_file.h"

namespace tavik::otptool {

int run_decode(const decode_options& options) {
    std::string text;
    decode_image(options.image, options.run, [&](const decode_result& decoded) {
        text = options.json ? layout_json(decode_document(decoded)) : decode_text(decoded, options.log);
        if (const export_outcome& e = decoded.exported; !options.json && e.open_failed)
            std::fprintf(stderr, "warning: %s: the driver could not open the export file (%s)\n", shown_name(e.path).c_str(),
                         export_failure(e).c_str());
    });
    write_stdout(text);
    return 0;
}

}  // namespace tavik::otptool
