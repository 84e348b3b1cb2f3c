// SPDX-License-Identifier: Apache-2.0
// check: a batch of images, one result line each, then a summary. Every
// image is decoded in the driver state of a fresh load; files are read into
// one reused buffer and the driver's log is not formatted, so that a batch
// of many thousands of dumps runs at about the speed of reading them.
#include <cstdio>
#include <vector>

#include "batch_result.h"
#include "commands.h"
#include "export_directory.h"
#include "image_run.h"
#include "input_file.h"
#include "input_error.h"
#include "json_layout.h"
#include "output_file.h"
#include "progress_bar.h"

namespace tavik::otptool {

namespace {

// Messages go to standard error in their place among the result lines.
void report_problem(const progress_bar& progress, const std::string& message) {
    std::fflush(stdout);
    progress.clear();
    std::fprintf(stderr, "%s\n", message.c_str());
}

// The images named on the command line, then those of the list.
std::vector<list_entry> images_to_check(const check_options& options) {
    std::vector<list_entry> images;
    for (const std::string& path : options.batch.images) images.push_back({.path = path});
    if (!options.batch.files_from.empty()) {
        for (list_entry& e : read_image_list(options.batch.files_from)) images.push_back(std::move(e));
    }
    if (images.empty()) throw input_error("check: no images to check (give IMAGE... or --files-from)");
    return images;
}

}  // namespace

int run_check(const check_options& options) {
    const progress_mode progress_shown = options.batch.progress;
    check_standard_input_once("check", options.batch.images, options.batch.files_from);
    // The export directory first: one that cannot take the file is refused before any decode.
    const export_directory exports(options.run.export_dir);
    const std::vector<list_entry> images = images_to_check(options);
    // check needs only the properties: log calls return at once.
    image_runner runner(options.run.library, image_runner::capture::properties, exports.file());
    result_tally tally;
    progress_bar progress(images.size(), progress_shown);
    for (const list_entry& entry : images) {
        progress.advance();
        image_result result;
        try {
            if (entry.too_long) throw name_too_long(entry);
            const run_result& run = runner.run(entry.path, options.run.read.allow_long);
            if (!options.batch.quiet && run.short_image())
                report_problem(progress, short_image_warning(entry.path, run.image.size()));
            result = decoded_result(entry.path, run.image.size(), run.otp_status);
        } catch (const image_error& e) {
            report_problem(progress, std::string("otptool: ") + e.what());
            result = problem_result(listed_path(entry), e);
        }
        tally.add(result.kind);
        write_stdout((options.json ? compact_json(result_object(result)) : result_line(result)) + "\n");
    }
    progress.clear();
    write_stdout((options.json ? compact_json(tally.summary_object()) : tally.summary_line()) + "\n");
    return tally.exit_status();
}

}  // namespace tavik::otptool
