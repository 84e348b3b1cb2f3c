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
#include <sstream>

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

std::vector<std::string> lot_images(const lot_options& options) {
    std::vector<std::string> images = options.images;
    if (!options.files_from.empty()) {
        std::istringstream list(options.files_from == "-" ? std::string(std::istreambuf_iterator<char>(std::cin), {})
                                                          : read_text(options.files_from));
        for (std::string line; std::getline(list, line);)
            if (!line.empty()) images.push_back(line);
    }
    if (images.empty()) throw input_error("lot: no images (give IMAGE... or --files-from)");
    return images;
}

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
    const std::vector<std::string> images = lot_images(options);
    const export_directory exports(options.export_dir);
    lot_decoder decoder(options.library);
    std::optional<lot_csv_writer> csv;
    if (!options.csv.empty()) csv.emplace(options.csv);

    lot_collection lot;
    {
        progress_bar progress(images.size());
        for (const std::string& path : images) {
            progress.advance();
            const lot_row row = decoder.decode(path);
            name_problem(progress, row);
            if (csv) csv->write(row);
            lot.add(row);
        }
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
