// lot: every image of a production lot through the driver, one CSV row
// each as it is decoded, then the lot's summary (text or JSON) and its page.
// The exit status is the lot's verdict: 0 healthy, 1 flagged, 2 for a usage
// error or a lot in which nothing could be read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>

#include "commands.h"
#include "export_directory.h"
#include "image_file.h"
#include "input_error.h"
#include "lot_analysis.h"
#include "lot_csv.h"
#include "lot_decode.h"
#include "lot_page.h"
#include "lot_summary.h"
#include "progress_bar.h"

namespace tavik::otptool {

namespace {

// The images named on the command line, then the lines of the list, held as
// the list's one text rather than a string per path: a lot of a million
// paths then costs its list's size once.
class image_list {
public:
    explicit image_list(const lot_options& options) : named_(options.images) {
        if (!options.files_from.empty())
            text_ = options.files_from == "-" ? std::string(std::istreambuf_iterator<char>(std::cin), {})
                                              : read_text(options.files_from);
        count_ = named_.size();
        for_each([&](std::string_view) { ++count_; }, true);
        if (count_ == 0) throw input_error("lot: no images (give IMAGE... or --files-from)");
    }
    std::size_t size() const { return count_; }

    template <typename F>
    void for_each(F f, bool list_only = false) const {
        if (!list_only)
            for (const std::string& path : named_) f(std::string_view(path));
        for (std::size_t at = 0; at < text_.size();) {
            std::size_t end = text_.find('\n', at);
            if (end == std::string::npos) end = text_.size();
            if (end > at) f(std::string_view(text_).substr(at, end - at));
            at = end + 1;
        }
    }

private:
    std::vector<std::string> named_;
    std::string text_;
    std::size_t count_ = 0;
};

// Paths that are not ok beyond their status bits are named on standard error.
void name_problem(const progress_bar& progress, const lot_row& row) {
    if (row.kind == lot_kind::unreadable || row.kind == lot_kind::refused) {
        std::fflush(stdout);
        progress.clear();
        std::fprintf(stderr, "otptool: %s: %s: %s\n", row.path.c_str(), kind_name(row.kind), row.error.c_str());
    } else if (!row.error.empty()) {
        std::fflush(stdout);
        progress.clear();
        std::fprintf(stderr, "warning: %s: %s\n", row.path.c_str(), row.error.c_str());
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
    std::fwrite(text.data(), 1, text.size(), options.csv == "-" ? stderr : stdout);
}

}  // namespace

int run_lot(const lot_options& options) {
    if (options.json && options.csv == "-")
        throw input_error("lot: --json and --csv - would both write to standard output; give --csv a file");
    const image_list images(options);
    const export_directory exports(options.export_dir);
    lot_decoder decoder(options.library);
    std::optional<lot_csv_writer> csv;
    if (!options.csv.empty()) csv.emplace(options.csv);

    lot_collection lot;
    {
        progress_bar progress(images.size());
        images.for_each([&](std::string_view path) {
            progress.advance();
            const lot_row row = decoder.decode(std::string(path));
            name_problem(progress, row);
            if (csv) csv->write(row);
            lot.add(row);
        });
    }
    if (csv) csv->finish();

    const lot_summary summary = summarise(lot, options.max_fail_rate / 100.0);
    if (summary.counts.decoded() == 0)
        throw input_error("lot: none of the " + std::to_string(images.size()) + " images could be read");
    write_summary(summary, lot, options);
    if (!options.output.empty()) {
        const std::string page = lot_page(summary, lot);
        write_atomically(options.output, {reinterpret_cast<const uint8_t*>(page.data()), page.size()});
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw input_error(std::string("standard output: cannot write: ") + std::strerror(errno));
    return summary.flagged ? 1 : 0;
}

}  // namespace tavik::otptool
