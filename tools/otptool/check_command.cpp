// check: a batch of images, one verdict line each, then a summary. Every
// image is decoded in the driver state of a fresh load; files are read into
// one reused buffer and the driver's log is not formatted, so that a batch
// of many thousands of dumps runs at about the speed of reading them.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "commands.h"
#include "driver_session.h"
#include "export_directory.h"
#include "input_file.h"
#include "input_error.h"
#include "json_layout.h"
#include "platform_sink.h"
#include "progress_bar.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

struct tally {
    std::size_t ok = 0;
    std::size_t failed = 0;
    std::size_t unreadable = 0;
};

std::optional<uint32_t> status_of_run(const host::discarding_sink& platform) {
    return published_status(platform.properties.last("persist.camera.otp.main.status"),
                            platform.properties.last("persist.camera.otp.main.status.value"));
}

void print_text(const std::string& path, std::optional<uint32_t> status) {
    if (!status) {
        std::printf("%s: fail - no status published (the driver rejected the buffer)\n", path.c_str());
        return;
    }
    std::printf("%s: %s 0x%02x", path.c_str(), *status == 0 ? "ok" : "fail", *status);
    for (const status_bit_name& b : kStatusBits)
        if ((*status & b.bit) != 0) std::printf(" %s", b.label);
    std::putchar('\n');
}

void print_json(const std::string& path, std::optional<uint32_t> status) {
    json line = {{"path", path}, {"verdict", status && *status == 0 ? "ok" : "fail"}};
    line["otp_status"] = status ? json(*status) : json(nullptr);
    char hex[16] = "";
    if (status) std::snprintf(hex, sizeof hex, "0x%02x", *status);
    line["otp_status_hex"] = status ? json(hex) : json(nullptr);
    json failed = json::array();
    for (const status_bit_name& b : kStatusBits)
        if (status && (*status & b.bit) != 0) failed.push_back(b.label);
    line["failed"] = failed;
    std::printf("%s\n", compact_json(line).c_str());
}

void print_summary(const tally& t, std::size_t images, bool as_json) {
    if (as_json) {
        const json summary = {{"summary", {{"images", images}, {"ok", t.ok}, {"failed", t.failed}, {"unreadable", t.unreadable}}}};
        std::printf("%s\n", compact_json(summary).c_str());
        return;
    }
    std::printf("%zu images: %zu ok, %zu failed", images, t.ok, t.failed);
    if (t.unreadable > 0) std::printf(", %zu unreadable", t.unreadable);
    std::putchar('\n');
}

// Messages go to standard error in their place among the verdict lines.
void report_problem(const progress_bar& progress, const std::string& message) {
    std::fflush(stdout);
    progress.clear();
    std::fprintf(stderr, "%s\n", message.c_str());
}

// The images named on the command line, then those of the list.
std::vector<list_entry> images_to_check(const check_options& options) {
    std::vector<list_entry> images;
    for (const std::string& path : options.images) images.push_back({.path = path});
    if (!options.files_from.empty())
        for (list_entry& e : read_image_list(options.files_from)) images.push_back(std::move(e));
    if (images.empty()) throw input_error("check: no images to check (give IMAGE... or --files-from)");
    return images;
}

}  // namespace

int run_check(const check_options& options) {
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
    tally counts;
    progress_bar progress(images.size());
    for (const list_entry& entry : images) {
        const std::string& path = entry.path;
        progress.advance();
        try {
            if (entry.too_long)
                throw image_error(input_problem::unreadable, shown_name(path) + "...", "", "name too long");
            read_image(path, options.allow_long, image);
        } catch (const input_error& e) {
            report_problem(progress, std::string("otptool: ") + e.what());
            ++counts.unreadable;
            continue;
        }
        if (image.size() < otp::kImageSize) report_problem(progress, short_image_warning(path, image.size()));
        driver->reset();
        platform.properties.clear();
        record->buffer = image.data();
        record->num_bytes = record_byte_count(path, image.size());
        driver->decode(record.get());
        const std::optional<uint32_t> status = status_of_run(platform);
        ++(status && *status == 0 ? counts.ok : counts.failed);
        options.json ? print_json(path, status) : print_text(path, status);
    }
    progress.clear();
    print_summary(counts, images.size(), options.json);
    if (counts.unreadable > 0) return 2;
    return counts.failed > 0 ? 1 : 0;
}

}  // namespace tavik::otptool
