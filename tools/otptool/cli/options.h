// SPDX-License-Identifier: Apache-2.0
// The options shared by several commands, each declared once, in groups:
// reading an image, running images through the driver, and a batch of
// images. A command adds the groups it takes; commands.h holds the rest.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "directory_images.h"
#include "input_file.h"
#include "list_reader.h"
#include "parallel/worker_pool.h"
#include "progress_bar.h"

namespace tavik::otptool {

// How an image is read: --allow-long or --whole-part.
struct read_options {
    bool allow_long = false;  // decode (or describe) an image longer than the OTP image
    bool whole_part = false;  // the source is a read of the whole part: the image is its start
    source_shape shape() const {
        return whole_part ? source_shape::whole_part : allow_long ? source_shape::long_image : source_shape::image;
    }
};

// How images run through the driver: the reading, --export-dir, --library.
struct run_options {
    read_options read;
    std::string export_dir;  // empty: a temporary directory
    std::string library;     // the driver library; its default is where the build or install put it
};

// How long a worker may hold the next image without a word, in seconds: far
// beyond a decode (milliseconds) or a read from a slow or remote disk that
// stalls for a while, short enough that a stopped worker is named the same
// shift.
inline constexpr unsigned kWorkerTimeout = 600;

// A batch: the images, --files-from or --files0-from, --quiet, --progress[=WHEN], -j, --worker-timeout.
struct batch_options {
    std::vector<std::string> images;  // a directory among them stands for its images
    std::string name_pattern = kDirectoryImagePattern;  // the names of a directory's images (--name)
    std::string files_from;   // a list of images, one a line; "-" for standard input
    std::string files0_from;  // a list of images, each ended by a NUL; "-" for standard input
    bool quiet = false;      // no per-image warnings on standard error (errors stay)
    progress_mode progress = progress_mode::automatic;
    std::string progress_when;  // --progress's WHEN as given
    unsigned jobs = 1;          // -j: worker processes; 1 runs in this process
    bool jobs_given = false;    // -j given: the count is not cut down to the process's limits
    unsigned worker_timeout = kWorkerTimeout;  // --worker-timeout, seconds

    // The pool's limits for this batch.
    parallel::pool_limits pool() const { return {.workers = jobs, .silence_limit_ms = worker_timeout * 1000u}; }

    // The list given by either option ("" when none) and what ends its entries.
    const std::string& list() const { return files0_from.empty() ? files_from : files0_from; }
    list_separator list_ends() const { return files0_from.empty() ? list_separator::line : list_separator::nul; }
};

void add_read_options(CLI::App& command, read_options& o);
void add_run_options(CLI::App& command, run_options& o);
void add_batch_options(CLI::App& command, batch_options& o);

}  // namespace tavik::otptool
