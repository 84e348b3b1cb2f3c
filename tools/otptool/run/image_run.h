// SPDX-License-Identifier: Apache-2.0
// One image through the driver, as the camera host runs it: read the file,
// restore the driver's writable state of a fresh load, decode, take the item
// report, and gather what the driver produced into one typed result. decode,
// check, report and lot all run their images through an image_runner.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export_directory.h"
#include "file_calls.h"
#include "format/otp_layout.h"
#include "format/section_check.h"
#include "input_file.h"
#include "loaded_driver.h"
#include "part_fill.h"
#include "platform_sink.h"

namespace tavik::otptool {

// A section as the run left it. The driver's result is the verdict; the
// format's acceptance (flag, sums) explains it.
struct section_outcome {
    const otp::section_layout* layout = nullptr;
    std::optional<bool> status_bit_set;  // none when the run published no status
    bool decoded = false;                // the driver took the section's values
    // The format's explanation, in a run that captures everything:
    otp::section_acceptance acceptance{};          // the section's reading of the image
    std::optional<otp::checksum_result> checksum;  // for a section that lies in the image
    std::optional<uint8_t> flag;                   // its flag byte, when the image reaches it
};

struct run_result {
    std::string path;                    // as given (the bundled sample's path when none was)
    std::span<const uint8_t> image;      // as read; may be short; of a whole-part read, its start
    std::size_t source_size = 0;         // the bytes read: the image's, or the whole part's
    part_fill fill = part_fill::none;    // of a whole-part read, the bytes after the image
    bool whole_part = false;             // read as a whole part
    const eeprom_ctrl* record = nullptr; // after the decode and the item report
    std::optional<uint32_t> otp_status;  // as published; none when the driver published none
    std::array<section_outcome, otp::kSectionCount> sections{};
    host::file_calls_seen export_calls;  // what the driver's calls did to the export file (a watched run, or in memory)
    std::span<const unsigned char> exported;  // the export file after the run, when the driver host holds it in memory
    const host::capturing_sink* platform = nullptr;  // properties and log (a captured run), else null

    bool short_image() const { return image.size() < otp::kImageSize; }
    const section_outcome& section(otp::section_id id) const { return sections[static_cast<std::size_t>(id)]; }
    bool decoded(otp::section_id id) const { return section(id).decoded; }
};

class image_runner {
public:
    // What a run keeps beside the status and the record: everything (the
    // log and the properties in a capturing sink, the export's file calls
    // watched), or only the properties (a batch: the log is not formatted).
    enum class capture { everything, properties };

    // When the driver is loaded: at once (a batch: a library that cannot be
    // loaded ends it before any image), or once the first image is read (one
    // image: one that cannot be read is named before the library).
    enum class load { now, after_first_read };

    // The export goes to `export_to`: a file on disk, watched when
    // everything is captured, or the driver host's memory (file_call_memory).
    // Throws input_error when the driver cannot be loaded.
    image_runner(const std::string& library, capture kept, export_target export_to, load when = load::now);
    ~image_runner();
    image_runner(const image_runner&) = delete;
    image_runner& operator=(const image_runner&) = delete;

    // Reads the image at `path` ("-": standard input) and runs it. The result
    // refers to the runner's buffer and record until the next run. Throws
    // image_error for an image that is not read.
    const run_result& run(const std::string& path, const image_read& how);
    // The buffer that the last result's image lies in, given to the caller
    // for `spare`, which the next run reads into: the result stays as it is
    // while the caller keeps that buffer unchanged.
    void exchange_buffer(std::vector<uint8_t>& spare) { image_.swap(spare); }

private:
    void load_driver_once();
    void decode(run_result& r);
    std::string library_;
    capture kept_;
    export_target export_;
    std::unique_ptr<host::file_call_memory> memory_;  // the export file, for a target in memory
    std::unique_ptr<host::capturing_sink> capturing_;
    std::unique_ptr<host::discarding_sink> discarding_;
    std::unique_ptr<host::loaded_driver> driver_;
    std::unique_ptr<eeprom_ctrl> record_;
    std::vector<uint8_t> image_;
    run_result result_;
    std::size_t runs_ = 0;
};

}  // namespace tavik::otptool
