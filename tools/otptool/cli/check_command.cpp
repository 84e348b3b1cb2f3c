// SPDX-License-Identifier: Apache-2.0
// check: a batch of images, one result line each, then a summary. Every
// image is decoded in the driver state of a fresh load; files are read into
// one reused buffer and the driver's log is not formatted, so that a batch
// of many thousands of dumps runs at about the speed of reading them.
#include <cstdio>
#include <memory>
#include <vector>

#include "batch_result.h"
#include "batch_workers.h"
#include "commands.h"
#include "directory_images.h"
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

// The images named on the command line (a directory's in it), then those of the list.
std::vector<list_entry> images_to_check(const check_options& options) {
    std::vector<list_entry> images;
    for_each_argument_image(options.batch.images, options.batch.name_pattern, options.batch.quiet,
                            [&](const list_entry& e) { images.push_back(e); });
    if (!options.batch.list().empty()) {
        for (list_entry& e : read_image_list(options.batch.list(), options.batch.list_ends())) images.push_back(std::move(e));
    }
    if (images.empty()) throw input_error("check: no images to check (give IMAGE... or --files-from)");
    return images;
}

}  // namespace

// A worker's record of one image: its kind, what goes to standard error
// before its line (or nothing), and its line.
int run_check(const check_options& options) {
    const progress_mode progress_shown = options.batch.progress;
    check_standard_input_once("check", options.batch.images, options.batch.list());
    // The export directory first: one that cannot take the file is refused
    // before any decode. Without one the export stays in memory: check shows nothing of it.
    const export_directory exports(options.run.export_dir, export_directory::not_given::in_memory);
    const std::vector<list_entry> images = images_to_check(options);
    worker_exports worker_dir(exports, options.run.export_dir);
    // check needs only the properties: log calls return at once. Each worker loads the driver afresh.
    std::unique_ptr<image_runner> runner;
    parallel::worker_context worker;
    const bool whole_part = options.run.read.whole_part;
    result_tally tally(whole_part);
    progress_bar progress(images.size(), progress_shown);
    std::size_t shown = 0;

    parallel::pool_job job;
    job.items = images.size();
    job.start = [&](const parallel::worker_context& w) {
        worker = w;
        worker_dir.start(w);
        try {
            const worker_signals_let_through let_through(w);
            runner = std::make_unique<image_runner>(options.run.library, image_runner::capture::properties, worker_dir.target());
        } catch (...) {
            worker_dir.finish();
            throw;
        }
    };
    job.run_item = [&](std::size_t i, std::string& record) {
        const list_entry& entry = images[i];
        die_if_asked(worker, entry.path);
        image_result result;
        std::string message;
        try {
            if (entry.too_long) throw name_too_long(entry);
            const run_result& run =
                runner->run(entry.path, {.shape = options.run.read.shape(), .follow_links = entry.follow_links});
            if (!options.batch.quiet && run.short_image()) message = short_image_warning(entry.path, run.image.size());
            result = decoded_result(entry.path, run.source_size, run.otp_status);
            result.whole_part = whole_part;
            result.fill = run.fill;
        } catch (const image_error& e) {
            message = std::string("otptool: ") + e.what();
            result = problem_result(listed_path(entry), e);
        }
        record += static_cast<char>(result.kind);
        record += static_cast<char>(result.fill);
        put_text(record, message);
        record += options.json ? compact_json(result_object(result)) : result_line(result);
        record += '\n';
    };
    job.finish = [&] {
        runner.reset();
        worker_dir.finish();
    };
    job.on_signal = worker_exports::on_signal;
    job.deliver = [&](std::size_t, std::string_view record) {
        const auto kind = static_cast<result_kind>(record[0]);
        const auto fill = static_cast<part_fill>(record[1]);
        record.remove_prefix(2);
        if (const std::string_view message = take_text(record); !message.empty())
            report_problem(progress, std::string(message));
        tally.add(kind, fill);
        write_stdout(record);
    };
    job.progress = [&](std::size_t done) {
        for (; shown < done; ++shown) progress.advance();
    };
    job.fewer_workers = fewer_workers_note("check", options.batch.jobs_given);
    try {
        parallel::run(job, options.batch.pool());
    } catch (const parallel::pool_failure& e) {
        progress.clear();
        throw input_error(worker_failure_message("check", e, [&](std::size_t i) { return listed_path(images[i]); }));
    }
    progress.clear();
    write_stdout((options.json ? compact_json(tally.summary_object()) : tally.summary_line()) + "\n");
    return tally.exit_status();
}

}  // namespace tavik::otptool
