// SPDX-License-Identifier: Apache-2.0
// report: one image through the driver, written as a self-contained HTML page.
#include "commands.h"
#include "decoding_run.h"
#include "output_file.h"
#include "report_page.h"

namespace tavik::otptool {

int run_report(const report_options& options) {
    check_outputs("report", {{.option = "-o", .path = options.output}});  // its directory there before the decode
    std::string page;
    decode_image(options.image, options.run,
                 [&](const decode_result& decoded) { page = report_page(decoded); });
    // Beside the target and renamed over it: a failed write leaves no partial page.
    write_output(options.output, page);
    return 0;
}

}  // namespace tavik::otptool
