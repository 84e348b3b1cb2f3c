// SPDX-License-Identifier: Apache-2.0
// lot: every image of a production lot through the driver, one CSV row
// each as it is decoded, then the lot's summary (text or JSON) and its page.
// The exit status is the lot's verdict: 0 healthy, 1 flagged, 2 for a usage
// error or a lot in which nothing could be read.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "batch_workers.h"
#include "commands.h"
#include "export_directory.h"
#include "input_error.h"
#include "input_file.h"
#include "lot_analysis.h"
#include "lot_csv.h"
#include "lot_csv_reader.h"
#include "lot_decode.h"
#include "lot_grouping.h"
#include "lot_page.h"
#include "lot_summary.h"
#include "output_file.h"
#include "progress_bar.h"

namespace tavik::otptool {

namespace {

// The images named on the command line, then the entries of the list (read
// as every batch reads one: CRLF ends, a line too long to be a name is one
// unreadable entry), held as one text of NUL-separated names rather than a
// string per path: a lot of a million paths then costs its list's size once.
// A name too long is kept with a leading '\n', which no listed name holds.
class image_list {
public:
    explicit image_list(const lot_options& options) {
        for (const std::string& path : options.batch.images) add({.path = path, .too_long = false});
        if (!options.batch.files_from.empty()) for_each_list_entry(options.batch.files_from, [&](const list_entry& e) { add(e); });
        if (count_ == 0) throw input_error("lot: no images (give IMAGE... or --files-from)");
    }
    std::size_t size() const { return count_; }

    // Where each entry starts in the text, in list order.
    std::vector<std::size_t> starts() const {
        std::vector<std::size_t> out;
        out.reserve(count_);
        for (std::size_t at = 0; at < text_.size(); at = text_.find('\0', at) + 1) out.push_back(at);
        return out;
    }
    // The entry that starts at `at`.
    list_entry entry(std::size_t at) const {
        const std::string_view name = std::string_view(text_).substr(at, text_.find('\0', at) - at);
        if (name.starts_with('\n')) return {.path = std::string(name.substr(1)), .too_long = true};
        return {.path = std::string(name), .too_long = false};
    }

private:
    void add(const list_entry& e) {
        if (e.too_long) text_ += '\n';
        text_ += e.path;
        text_ += '\0';
        ++count_;
    }
    std::string text_;
    std::size_t count_ = 0;
};

// Paths that are not ok beyond their status bits are named on standard
// error: as errors, or as warnings unless --quiet. The line, or "".
std::string problem_line(const lot_row& row, bool quiet) {
    if (row.kind == lot_kind::unreadable || row.kind == lot_kind::refused)
        return "otptool: " + shown_name(row.path) + ": " + kind_name(row.kind) + ": " + row.error + "\n";
    if (!row.error.empty() && !quiet) return "warning: " + shown_name(row.path) + ": " + row.error + "\n";
    return "";
}

void name_problem(const progress_bar& progress, std::string_view line) {
    if (line.empty()) return;
    std::fflush(stdout);
    progress.clear();
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void write_summary(const lot_summary& summary, const lot_collection& lot, const lot_options& options) {
    if (options.json) {
        const std::string text = lot_summary_json(summary, lot).dump(2, ' ', false, json::error_handler_t::replace);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        return;
    }
    const std::string text = lot_summary_text(summary, lot);
    std::fwrite(text.data(), 1, text.size(), is_standard_output(options.csv) ? stderr : stdout);
}


// Every image through the driver, on the workers; the count of images.
std::size_t decode_images(const lot_options& options, std::optional<lot_csv_writer>& csv, lot_collection& lot) {
    const progress_mode progress_shown = options.batch.progress;
    // The list is let go once every image is decoded: from then on the lot
    // holds only what it keeps of each module.
    auto images = std::make_unique<image_list>(options);
    const std::size_t image_count = images->size();
    const export_directory exports(options.run.export_dir);
    const std::vector<std::size_t> starts = images->starts();

    // Each worker decodes its images and makes their CSV lines and what the
    // lot keeps of them; the record of one image is its problem line, its
    // CSV line, its module summary and its path. The parent only merges.
    worker_exports worker_dir(exports, options.run.export_dir);
    std::unique_ptr<lot_decoder> decoder;
    parallel::worker_context worker;
    {
        progress_bar progress(image_count, progress_shown);
        std::size_t shown = 0;
        parallel::pool_job job;
        job.items = image_count;
        job.start = [&](const parallel::worker_context& w) {
            worker = w;
            worker_dir.start(w);
            try {
                const worker_signals_let_through let_through(w);
                decoder = std::make_unique<lot_decoder>(options.run.library, worker_dir.file(), csv.has_value());
            } catch (...) {
                worker_dir.finish();
                throw;
            }
        };
        job.run_item = [&](std::size_t i, std::string& record) {
            const list_entry entry = images->entry(starts[i]);
            die_if_asked(worker, entry.path);
            const lot_row row =
                entry.too_long ? lot_decoder::unread(entry) : decoder->decode(entry.path, options.run.read.allow_long);
            put_text(record, problem_line(row, options.batch.quiet));
            put_text(record, csv ? lot_csv_line(row) : std::string());
            const module_summary summary = lot_collection::summary_of(row);
            record.append(reinterpret_cast<const char*>(&summary), sizeof summary);
            record += row.path;
        };
        job.finish = [&] {
            decoder.reset();
            worker_dir.finish();
        };
        job.on_signal = worker_exports::on_signal;
        job.deliver = [&](std::size_t, std::string_view record) {
            name_problem(progress, take_text(record));
            if (const std::string_view line = take_text(record); csv) csv->write_line(line);
            module_summary summary;
            std::memcpy(&summary, record.data(), sizeof summary);
            record.remove_prefix(sizeof summary);
            lot.add(summary, record);
        };
        job.progress = [&](std::size_t done) {
            for (; shown < done; ++shown) progress.advance();
        };
        try {
            parallel::run(job, {.workers = options.batch.jobs});
        } catch (const parallel::pool_failure& e) {
            progress.clear();
            throw input_error(worker_failure_message(
                "lot", e, [&](std::size_t i) { return listed_path(images->entry(starts[i])); }));
        }
    }
    images.reset();
    confirm_identical_candidates(lot, options.run.read.allow_long);
    return image_count;

}

// The rows of the lot CSVs given and listed, in that order, as one lot; the
// count of rows.
std::size_t read_rows(const lot_options& options, std::optional<lot_csv_writer>& csv, lot_collection& lot) {
    std::vector<std::string> parts = options.batch.images;
    if (!options.batch.files_from.empty())
        for (list_entry& e : read_image_list(options.batch.files_from)) {
            if (e.too_long) throw input_error("lot: " + listed_path(e) + ": name too long");
            parts.push_back(std::move(e.path));
        }
    if (parts.empty()) throw input_error("lot: no CSVs (give PART.csv... or --files-from with --from-csv)");
    for (const std::string& part : parts)
        read_lot_csv(part, [&](const lot_row& row) {
            if (csv) csv->write(row);
            lot.add(row);
        });
    if (lot.size() == 0) throw input_error("lot: no rows in the CSVs given");
    return lot.size();
}

}  // namespace

int run_lot(const lot_options& options) {
    check_standard_input_once("lot", options.batch.images, options.batch.files_from);
    // Every output found before the lot is decoded. The text summary makes
    // way on standard output for a CSV there; the JSON summary does not.
    std::vector<named_output> outputs;
    if (options.json) outputs.push_back({.option = "--json", .path = "-", .named = false});
    else if (!is_standard_output(options.csv)) outputs.push_back({.option = "the summary", .path = "-", .named = false});
    if (!options.csv.empty()) outputs.push_back({.option = "--csv", .path = options.csv});
    if (!options.output.empty()) outputs.push_back({.option = "-o", .path = options.output});
    check_outputs("lot", outputs);
    std::optional<lot_csv_writer> csv;
    if (!options.csv.empty()) csv.emplace(options.csv);
    lot_collection lot;
    const std::size_t image_count =
        options.from_csv ? read_rows(options, csv, lot) : decode_images(options, csv, lot);
    if (csv) csv->finish();

    const lot_summary summary = summarise(lot, options.max_fail_rate / 100.0);
    if (summary.counts.decoded() == 0)
        throw input_error(image_count == 1 ? std::string("lot: the one image could not be read")
                                           : "lot: none of the " + std::to_string(image_count) + " images could be read");
    write_summary(summary, lot, options);
    if (!options.output.empty()) {
        const std::string page = lot_page(summary, lot);
        write_output(options.output, page);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw input_error(std::string("standard output: cannot write: ") + std::strerror(errno));
    return summary.flagged ? 1 : 0;
}

}  // namespace tavik::otptool
