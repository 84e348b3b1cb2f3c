// SPDX-License-Identifier: Apache-2.0
// lot: every image of a production lot through the driver, one CSV row
// each (held until the lot's groups are known), then the lot's summary (text
// or JSON) and its page.
// The exit status is the lot's verdict: 0 healthy, 1 flagged, 2 for a usage
// error or a lot in which nothing could be read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "commands.h"
#include "export_directory.h"
#include "input_error.h"
#include "input_file.h"
#include "lot_analysis.h"
#include "lot_csv.h"
#include "lot_decode.h"
#include "lot_golden_sets.h"
#include "lot_page.h"
#include "lot_rejects.h"
#include "lot_summary.h"
#include "output_file.h"
#include "progress_bar.h"

namespace tavik::otptool {

namespace {

// The images named on the command line, then the entries of the list (read
// as every batch reads one: CRLF ends, a line too long to be a name is one
// unreadable entry), held as one text of the names one after the other and
// where each ends, rather than a string per path: a lot of a million paths
// then costs its list's size once. The names are taken as they are: no byte
// of a name marks anything.
class image_list {
public:
    explicit image_list(const lot_options& options) {
        for (const std::string& path : options.batch.images) add({.path = path, .too_long = false});
        if (!options.batch.list().empty())
            for_each_list_entry(options.batch.list(), options.batch.list_ends(), [&](const list_entry& e) { add(e); });
        if (ends_.empty()) throw input_error("lot: no images (give IMAGE... or --files-from)");
    }
    std::size_t size() const { return ends_.size(); }

    template <typename F>
    void for_each(F f) const {
        std::size_t at = 0;
        for (const uint64_t end : ends_) {
            const std::size_t to = static_cast<std::size_t>(end >> 1);
            f(list_entry{.path = text_.substr(at, to - at), .too_long = (end & 1) != 0});
            at = to;
        }
    }

private:
    void add(const list_entry& e) {
        text_ += e.path;
        ends_.push_back(uint64_t{text_.size()} << 1 | (e.too_long ? 1u : 0u));
    }
    std::string text_;
    std::vector<uint64_t> ends_;  // each name's end in text_, shifted left; the low bit: too long to be a name
};

// Paths that are not ok beyond their status bits are named on standard
// error: as errors, or as warnings unless --quiet.
void name_problem(const progress_bar& progress, const lot_row& row, bool quiet) {
    if (row.kind == lot_kind::unreadable || row.kind == lot_kind::refused) {
        std::fflush(stdout);
        progress.clear();
        std::fprintf(stderr, "otptool: %s: %s: %s\n", shown_name(row.path).c_str(), kind_name(row.kind), row.error.c_str());
    } else if (!row.error.empty() && !quiet) {
        std::fflush(stdout);
        progress.clear();
        std::fprintf(stderr, "warning: %s: %s\n", shown_name(row.path).c_str(), row.error.c_str());
    }
}

void write_summary(const lot_summary& summary, const lot_collection& lot, const lot_options& options) {
    if (options.json) {
        const std::string text = lot_summary_json(summary, lot).dump(2, ' ', false, json::error_handler_t::replace);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        return;
    }
    const std::string text = lot_summary_text(summary, lot);
    const bool summary_aside = is_standard_output(options.csv) || is_standard_output(options.rejects);
    std::fwrite(text.data(), 1, text.size(), summary_aside ? stderr : stdout);
}

}  // namespace

int run_lot(const lot_options& options) {
    const progress_mode progress_shown = options.batch.progress;
    check_standard_input_once("lot", options.batch.images, options.batch.list());
    // Every output found before the lot is decoded. The text summary makes
    // way on standard output for a CSV or a reject list there; the JSON summary does not.
    std::vector<named_output> outputs;
    if (options.json) outputs.push_back({.option = "--json", .path = "-", .named = false});
    else if (!is_standard_output(options.csv) && !is_standard_output(options.rejects))
        outputs.push_back({.option = "the summary", .path = "-", .named = false});
    if (!options.csv.empty()) outputs.push_back({.option = "--csv", .path = options.csv});
    if (!options.rejects.empty()) outputs.push_back({.option = "--rejects", .path = options.rejects});
    if (!options.output.empty()) outputs.push_back({.option = "-o", .path = options.output});
    check_outputs("lot", outputs);
    // The list is let go once every image is decoded: from then on the lot
    // holds only what it keeps of each module.
    auto images = std::make_unique<image_list>(options);
    const std::size_t image_count = images->size();
    const process_inputs process = prepare_process(options.process);
    const export_directory exports(options.run.export_dir);
    lot_decoder decoder(options.run.library, exports.file());
    std::optional<lot_csv_writer> csv;
    if (!options.csv.empty()) csv.emplace(options.csv);

    lot_collection lot;
    golden_sets sets;
    {
        progress_bar progress(image_count, progress_shown);
        images->for_each([&](const list_entry& entry) {
            progress.advance();
            lot_row row =
                entry.too_long ? lot_decoder::unread(entry) : decoder.decode(entry.path, options.run.read.allow_long);
            sets.number(row);
            name_problem(progress, row, options.batch.quiet);
            if (csv) csv->write(row);
            lot.add(row);
        });
    }
    images.reset();

    const lot_summary summary =
        summarise(lot, options.max_fail_rate / 100.0, options.max_golden_offset / 100.0, process);
    if (csv) csv->finish(group_membership(summary, lot.size()));
    if (summary.counts.decoded() == 0)
        throw input_error(image_count == 1 ? std::string("lot: the one image could not be read")
                                           : "lot: none of the " + std::to_string(image_count) + " images could be read");
    write_summary(summary, lot, options);
    if (!options.rejects.empty()) write_lot_rejects(options.rejects, summary, lot);
    if (!options.output.empty()) {
        const std::string page = lot_page(summary, lot, options.output);
        write_output(options.output, page);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw input_error(std::string("standard output: cannot write: ") + std::strerror(errno));
    return summary.flagged ? 1 : 0;
}

}  // namespace tavik::otptool
