// check: a batch of images, one result line each, then a summary. Every
// image is decoded in the driver state of a fresh load; files are read into
// one reused buffer and the driver's log is not formatted, so that a batch
// of many thousands of dumps runs at about the speed of reading them.
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "batch_result.h"
#include "commands.h"
#include "driver_session.h"
#include "export_directory.h"
#include "input_file.h"
#include "input_error.h"
#include "json_layout.h"
#include "output_file.h"
#include "platform_sink.h"
#include "progress_bar.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

std::optional<uint32_t> status_of_run(const host::discarding_sink& platform) {
    return published_status(platform.properties.last("persist.camera.otp.main.status"),
                            platform.properties.last("persist.camera.otp.main.status.value"));
}

// Messages go to standard error in their place among the result lines.
void report_problem(const progress_bar& progress, const std::string& message) {
    std::fflush(stdout);
    progress.clear();
    std::fprintf(stderr, "%s\n", message.c_str());
}

// The images named on the command line, then those of the list.
std::vector<list_entry> images_to_check(const check_options& options) {
    std::vector<list_entry> images;
    for (const std::string& path : options.images) images.push_back({.path = path});
    if (!options.files_from.empty()) {
        for (list_entry& e : read_image_list(options.files_from)) images.push_back(std::move(e));
    }
    if (images.empty()) throw input_error("check: no images to check (give IMAGE... or --files-from)");
    return images;
}

}  // namespace

int run_check(const check_options& options) {
    const progress_mode progress_shown = chosen_progress(options.progress, options.no_progress, "check");
    check_standard_input_once("check", options.images, options.files_from);
    // The export directory first: one that cannot take the file is refused before any decode.
    const export_directory exports(options.export_dir);
    const std::vector<list_entry> images = images_to_check(options);
    // check needs only the properties: log calls return at once.
    host::discarding_sink platform;
    host::use_sink(platform);
    const auto driver = load_driver(options.library);
    // One record for the whole batch: the driver's verdict depends only on
    // the image, never on what an earlier run left in the record.
    const auto record = std::make_unique<eeprom_ctrl>();
    std::vector<uint8_t> image;
    result_tally tally;
    progress_bar progress(images.size(), progress_shown);
    for (const list_entry& entry : images) {
        progress.advance();
        image_result result;
        try {
            if (entry.too_long) throw name_too_long(entry);
            read_image(entry.path, options.allow_long, image);
            const uint32_t byte_count = record_byte_count(entry.path, image.size());
            if (!options.quiet && image.size() < otp::kImageSize)
                report_problem(progress, short_image_warning(entry.path, image.size()));
            driver->reset();
            platform.properties.clear();
            record->buffer = image.data();
            record->num_bytes = byte_count;
            driver->decode(record.get());
            result = decoded_result(entry.path, image.size(), status_of_run(platform));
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
