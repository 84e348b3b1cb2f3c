// SPDX-License-Identifier: Apache-2.0
// lot: every image of a production lot through the driver, one CSV row
// each (held until the lot's groups are known), then the lot's summary (text
// or JSON) and its page.
// The exit status is the lot's verdict: 0 healthy, 1 flagged, 2 for a usage
// error or a lot in which nothing could be read.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "batch_workers.h"
#include "commands.h"
#include "csv_field.h"
#include "directory_images.h"
#include "export_directory.h"
#include "held_records.h"
#include "input_error.h"
#include "input_file.h"
#include "lot_analysis.h"
#include "lot_csv.h"
#include "lot_csv_reader.h"
#include "lot_decode.h"
#include "lot_golden_sets.h"
#include "lot_grouping.h"
#include "lot_page.h"
#include "lot_rejects.h"
#include "process_control/process_figures_csv.h"
#include "lot_summary.h"
#include "history_recording.h"
#include "output_file.h"
#include "progress_bar.h"

namespace tavik::otptool {

namespace {

// The images named on the command line (a directory's in it), then the
// entries of the list (read as every batch reads one: CRLF ends, a line too
// long to be a name is one unreadable entry), held as one text of the names one after the other and
// where each ends, rather than a string per path: a lot of a million paths
// then costs its list's size once. The names are taken as they are: no byte
// of a name marks anything.
class image_list {
public:
    explicit image_list(const lot_options& options) {
        for_each_argument_image(options.batch.images, options.batch.name_pattern, options.batch.quiet,
                                [&](const list_entry& e) { add(e); });
        if (!options.batch.list().empty())
            for_each_list_entry(options.batch.list(), options.batch.list_ends(), [&](const list_entry& e) { add(e); });
        if (ends_.empty()) throw input_error("lot: no images (give IMAGE... or --files-from)");
    }
    std::size_t size() const { return ends_.size(); }

    // Entry i, in list order.
    list_entry entry(std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : static_cast<std::size_t>(ends_[i - 1] >> 2);
        const std::size_t to = static_cast<std::size_t>(ends_[i] >> 2);
        return {.path = text_.substr(from, to - from), .too_long = (ends_[i] & 1) != 0, .follow_links = (ends_[i] & 2) == 0};
    }

private:
    void add(const list_entry& e) {
        text_ += e.path;
        ends_.push_back(uint64_t{text_.size()} << 2 | (e.too_long ? 1u : 0u) | (e.follow_links ? 0u : 2u));
    }
    std::string text_;
    // each name's end in text_, shifted left by two; bit 0: too long to be a
    // name, bit 1: found in a directory, read without following a link
    std::vector<uint64_t> ends_;
};

// Paths that are not ok beyond their status bits are named on standard
// error: as errors, or as warnings unless --quiet. The line, or "".
std::string problem_line(const lot_row& row, bool quiet) {
    if (row.kind == lot_kind::unreadable || row.kind == lot_kind::refused)
        return "otptool: " + shown_name(row.path) + ": " + kind_name(row.kind) + ": " + row.error + "\n";
    if (!row.error.empty() && !quiet) return "warning: " + shown_name(row.path) + ": " + row.error + "\n";
    if (const std::string fill = fill_warning(row.path, row.size, row.fill); !fill.empty() && !quiet) return fill + "\n";
    return "";
}

void name_problem(const progress_bar& progress, std::string_view line) {
    if (line.empty()) return;
    std::fflush(stdout);
    progress.clear();
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The CSV's final pass when it goes to a file: started on a thread of its
// own as soon as the groups are known, so that the rest of the summary and
// the other outputs are made while the rows are copied, and joined before
// anything that cannot be taken back (a device, a pipe, standard output)
// and before any file is put into place. What it throws is thrown again
// where it is joined. A CSV that cannot be taken back is written with the
// other outputs of its kind.
class csv_final_pass {
public:
    explicit csv_final_pass(std::optional<lot_csv_writer>& csv) : csv_(csv) {}
    ~csv_final_pass() {
        if (thread_.joinable()) thread_.join();
    }
    csv_final_pass(const csv_final_pass&) = delete;
    csv_final_pass& operator=(const csv_final_pass&) = delete;

    // Called once the groups are known, on one of the summary's threads;
    // only the groups of `s` may be read.
    void start(const lot_summary& s, std::size_t modules) {
        if (!csv_ || !csv_->stream().replaces_file()) return;
        groups_.emplace(s, modules);
        started_ = true;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            run();  // no thread to be had: the pass is made here, as the summary waits
        }
    }
    // Whether the pass was started (read once the summary is made).
    bool started() const { return started_; }
    // Waits for the pass; throws what it threw.
    void join() {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    void run() {
        try {
            csv_->finish(*groups_);
        } catch (...) {
            error_ = std::current_exception();
        }
        groups_.reset();
    }

    std::optional<lot_csv_writer>& csv_;
    std::optional<group_membership> groups_;
    std::thread thread_;
    std::exception_ptr error_;
    bool started_ = false;
};

// The summary as it is printed: the JSON or the text, and whether it goes
// to standard error (the text, making way for a CSV or a reject list on
// standard output).
struct printed_summary {
    std::string text;
    bool aside = false;
};

printed_summary summary_to_print(const lot_summary& summary, const lot_collection& lot, const lot_options& options) {
    if (options.json) return {lot_summary_json(summary, lot).dump(2, ' ', false, json::error_handler_t::replace) + "\n"};
    return {lot_summary_text(summary, lot), is_standard_output(options.csv) || is_standard_output(options.rejects) ||
                                                is_standard_output(options.figures_csv)};
}

void print_summary(const printed_summary& summary) {
    if (summary.aside)
        std::fwrite(summary.text.data(), 1, summary.text.size(), stderr);
    else
        write_stdout(summary.text);
}

// The outputs, each written whole, then the summary, then the lot recorded
// in the history; only then are files put into place, so that a failure
// anywhere leaves every file as it was (and a lot the history refuses leaves
// no outputs that look as if it had been recorded). A device, a pipe or
// standard output cannot be taken back, so those go first, once the CSV's
// final pass has ended: the files wait for them. The CSV's final pass to a
// file runs on while the other files and the summary are made.
void write_outputs(const lot_summary& summary, const lot_collection& lot, const lot_options& options,
                   std::optional<lot_csv_writer>& csv, csv_final_pass& csv_pass,
                   std::optional<history_recorder>& recorder) {
    std::optional<output_stream> rejects, figures, page;
    if (!options.rejects.empty()) rejects.emplace(options.rejects);
    if (!options.figures_csv.empty()) figures.emplace(options.figures_csv);
    if (!options.output.empty()) page.emplace(options.output);
    struct output {
        const char* option;
        output_stream* stream;
        std::function<void()> write;
    };
    std::vector<output> outputs;
    if (csv) outputs.push_back({"--csv", &csv->stream(), [&] {
                                    if (!csv_pass.started()) csv->finish(group_membership(summary, lot.size()));
                                }});
    if (rejects) outputs.push_back({"--rejects", &*rejects, [&] { write_lot_rejects(*rejects, summary, lot); }});
    if (figures)
        outputs.push_back({"--figures-csv", &*figures, [&] { write_process_figures(*figures, summary.process); }});
    if (page)
        outputs.push_back({"-o", &*page, [&] {
                               page->write(lot_page(summary, lot, options.output, options.batch.jobs));
                               page->finish();
                           }});
    for (const bool files : {false, true})
        for (const output& o : outputs)
            if (o.stream->replaces_file() == files) {
                if (!files) csv_pass.join();
                o.write();
            }
    const printed_summary printed = summary_to_print(summary, lot, options);
    csv_pass.join();
    print_summary(printed);
    check_stdout();
    const std::string recorded =
        recorder ? recorder->finish(lot_summary_json(summary, lot, list_extent::whole)) : std::string();
    std::vector<stream_output> committed;
    for (const output& o : outputs) committed.push_back({.option = o.option, .stream = o.stream});
    commit_outputs("lot", committed);
    if (!recorded.empty()) std::fprintf(stderr, "otptool: recorded lot %s, pending\n", recorded.c_str());

}


// Where a record's digest goes: whether it is made behind the run, and
// where in the record its hex goes (kNowhere: the record holds no CSV
// fields).
constexpr uint32_t kNowhere = UINT32_MAX;
struct digest_place {
    uint32_t behind = 0;
    uint32_t at = kNowhere;
};
// Records held for their digests at most: fewer than the digests' slots,
// and twice the digests' batch, so that the oldest one's digest is most
// often made when it is taken.
constexpr std::size_t kRecordsHeld = 2 * digests_behind::kBatch;
static_assert(kRecordsHeld < digests_behind::kSlots);

// Every image through the driver, on the workers; the count of images.
std::size_t decode_images(const lot_options& options, golden_sets& sets, std::optional<lot_csv_writer>& csv,
                          lot_collection& lot) {
    const progress_mode progress_shown = options.batch.progress;
    // The list is let go once every image is decoded: from then on the lot
    // holds only what it keeps of each module.
    auto images = std::make_unique<image_list>(options);
    const std::size_t image_count = images->size();
    // Without a directory given the export stays in memory: a lot shows nothing of it.
    const export_directory exports(options.run.export_dir, export_directory::not_given::in_memory);

    // Each worker decodes its images and makes their CSV lines and what the
    // lot keeps of them; the record of one image is where its digest goes
    // when it is made behind the run, its problem line, its CSV fields
    // before and after the golden set, its golden point, its module summary
    // and its path. The parent numbers the golden sets in list order and
    // merges. In one process the digests are made on a thread behind the
    // run, and the records wait for them in `held`, in their order.
    worker_exports worker_dir(exports, options.run.export_dir);
    std::unique_ptr<lot_decoder> decoder;
    parallel::worker_context worker;
    {
        progress_bar progress(image_count, progress_shown);
        std::size_t shown = 0;
        held_records held(kRecordsHeld);
        const auto merge = [&](std::string_view record, const std::optional<std::array<uint8_t, 32>>& digest) {
            name_problem(progress, take_text(record));
            const std::string_view before = take_text(record);
            const std::string_view after = take_text(record);
            const bool has_golden = record.front() == '\1';
            golden_point_key key;
            std::memcpy(&key, record.data() + 1, sizeof key);
            record.remove_prefix(1 + sizeof key);
            const std::optional<uint32_t> golden_set =
                has_golden ? std::optional<uint32_t>(sets.number(key)) : std::nullopt;
            if (csv) csv->write(before, golden_set, after);
            module_summary summary;
            std::memcpy(&summary, record.data(), sizeof summary);
            record.remove_prefix(sizeof summary);
            summary.golden_set = golden_set.value_or(0);
            if (digest) {
                summary.sha256 = *digest;
                summary.image_hash = image_hash_of_digest(*digest);
            }
            lot.add(summary, record);
        };
        // The oldest record held, its digest written into it.
        const auto merge_oldest = [&] {
            std::string& record = held.oldest();
            digest_place place;
            std::memcpy(&place, record.data(), sizeof place);
            std::optional<std::array<uint8_t, 32>> digest;
            if (place.behind) digest = decoder->take_digest();
            if (digest && place.at != kNowhere) write_hex(record.data() + place.at, digest->data(), digest->size());
            merge(std::string_view(record).substr(sizeof place), digest);
            held.drop_oldest();
        };
        parallel::pool_job job;
        job.items = image_count;
        job.start = [&](const parallel::worker_context& w) {
            worker = w;
            worker_dir.start(w);
            try {
                const worker_signals_let_through let_through(w);
                decoder = std::make_unique<lot_decoder>(options.run.library, worker_dir.target(),
                                                        csv.has_value() || !options.rejects.empty() || !options.history.empty(),
                                                        w.in_process);
            } catch (...) {
                worker_dir.finish();
                throw;
            }
        };
        job.run_item = [&](std::size_t i, std::string& record) {
            const list_entry entry = images->entry(i);
            die_if_asked(worker, entry.path);
            const lot_row row =
                entry.too_long ? lot_decoder::unread(entry)
                               : decoder->decode(entry.path, {.shape = options.run.read.shape(), .follow_links = entry.follow_links});
            digest_place place{.behind = row.sha256_behind ? 1u : 0u};
            record.append(sizeof place, '\0');
            put_text(record, problem_line(row, options.batch.quiet));
            for (const lot_csv_side side : {lot_csv_side::before_golden_set, lot_csv_side::after_golden_set})
                put_made_text(record, [&](std::string& out) {
                    if (!csv) return;
                    if (const std::optional<std::size_t> at = append_lot_csv_fields(out, row, side))
                        place.at = static_cast<uint32_t>(*at);
                });
            std::memcpy(record.data(), &place, sizeof place);
            const std::optional<golden_point_key> golden = golden_sets::key_of(row);
            record += golden ? '\1' : '\0';
            const golden_point_key key = golden.value_or(golden_point_key{});
            record.append(reinterpret_cast<const char*>(&key), sizeof key);
            const module_summary summary = lot_collection::summary_of(row);
            record.append(reinterpret_cast<const char*>(&summary), sizeof summary);
            record += row.path;
        };
        // In one process the records still held are merged before the
        // digests' thread ends, whether the run ends or fails.
        job.finish = [&] {
            const auto end = [&] {
                decoder.reset();
                worker_dir.finish();
            };
            try {
                while (held.size() > 0) merge_oldest();
            } catch (...) {
                end();
                throw;
            }
            end();
        };
        job.on_signal = worker_exports::on_signal;
        job.deliver = [&](std::size_t, std::string_view record) {
            digest_place place;
            std::memcpy(&place, record.data(), sizeof place);
            if (!place.behind && held.size() == 0) return merge(record.substr(sizeof place), std::nullopt);
            held.push(record);
            if (held.full()) merge_oldest();
        };
        job.progress = [&](std::size_t done) {
            for (; shown < done; ++shown) progress.advance();
        };
        job.fewer_workers = fewer_workers_note("lot", options.batch.jobs_given);
        try {
            parallel::run(job, options.batch.pool());
        } catch (const parallel::pool_failure& e) {
            progress.clear();
            throw input_error(worker_failure_message(
                "lot", e, [&](std::size_t i) { return listed_path(images->entry(i)); }));
        }
    }
    images.reset();
    confirm_identical_candidates(lot, options.run.read.shape());
    return image_count;

}

// The rows of the lot CSVs given and listed, in that order, as one lot; the
// count of rows.
std::size_t read_rows(const lot_options& options, golden_sets& sets, std::optional<lot_csv_writer>& csv,
                      lot_collection& lot) {
    std::vector<std::string> parts = options.batch.images;
    if (!options.batch.list().empty())
        for (list_entry& e : read_image_list(options.batch.list(), options.batch.list_ends())) {
            if (e.too_long) throw input_error("lot: " + listed_path(e) + ": name too long");
            parts.push_back(std::move(e.path));
        }
    if (parts.empty()) throw input_error("lot: no CSVs (give PART.csv... or --files-from with --from-csv)");
    for (const std::string& part : parts)
        read_lot_csv(part, [&](lot_row& row) {
            sets.number(row);
            if (csv) csv->write(row);
            lot.add(row);
        });
    if (lot.size() == 0) throw input_error("lot: no rows in the CSVs given");
    return lot.size();
}

}  // namespace

int run_lot(const lot_options& options) {
    check_standard_input_once("lot", options.batch.images, options.batch.list(),
                              {{.option = "--limits", .path = options.process.limits_file},
                               {.option = "--baseline", .path = options.process.baseline_file}});
    // Every output found before the lot is decoded. The text summary makes
    // way on standard output for a CSV or a reject list there; the JSON summary does not.
    std::vector<named_output> outputs;
    if (options.json) outputs.push_back({.option = "--json", .path = "-", .named = false});
    else if (!is_standard_output(options.csv) && !is_standard_output(options.rejects) &&
             !is_standard_output(options.figures_csv))
        outputs.push_back({.option = "the summary", .path = "-", .named = false});
    if (!options.csv.empty()) outputs.push_back({.option = "--csv", .path = options.csv});
    if (!options.rejects.empty()) outputs.push_back({.option = "--rejects", .path = options.rejects});
    if (!options.figures_csv.empty()) outputs.push_back({.option = "--figures-csv", .path = options.figures_csv});
    if (!options.output.empty()) outputs.push_back({.option = "-o", .path = options.output});
    check_outputs("lot", outputs);
    process_inputs process = prepare_process(options.process);
    if (!options.against.empty()) process.against = reference_for_lot(options);
    const std::optional<byte_range> serial =
        options.serial.empty() ? std::nullopt : std::optional(parse_byte_range(options.serial, "--serial"));
    std::optional<lot_csv_writer> csv;
    if (!options.csv.empty()) csv.emplace(options.csv);
    lot_collection lot;
    golden_sets sets;
    const std::size_t image_count =
        options.from_csv ? read_rows(options, sets, csv, lot) : decode_images(options, sets, csv, lot);
    // The module rows are recorded while the lot is summarised.
    std::optional<history_recorder> recorder;
    if (!options.history.empty()) recorder.emplace(options, lot);

    // A CSV that goes to a file is written as soon as the groups are known,
    // while the rest of the summary and the other outputs are worked out; it
    // is put into place with the other outputs. One that cannot be taken
    // back waits for them.
    csv_final_pass csv_pass(csv);
    const auto write_csv_file = [&](const lot_summary& groups) { csv_pass.start(groups, lot.size()); };
    const lot_summary summary =
        summarise(lot, options.max_fail_rate / 100.0, options.max_golden_offset / 100.0, process, serial,
                  options.batch.jobs, write_csv_file);
    if (summary.counts.decoded() == 0) {
        // The CSV still lists why each image could not be read.
        if (csv) {
            csv_pass.join();
            if (!csv->finished()) csv->finish(group_membership(summary, lot.size()));
            csv->stream().commit();
        }
        throw input_error(image_count == 1 ? std::string("lot: the one image could not be read")
                                           : "lot: none of the " + std::to_string(image_count) + " images could be read");
    }
    write_outputs(summary, lot, options, csv, csv_pass, recorder);
    return summary.flagged ? 1 : 0;
}

}  // namespace tavik::otptool
