// SPDX-License-Identifier: Apache-2.0
// The options shared by several commands, each declared once, in groups:
// reading an image, running images through the driver, and a batch of
// images. A command adds the groups it takes; commands.h holds the rest.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "progress_bar.h"

namespace tavik::otptool {

// How an image is read: --allow-long.
struct read_options {
    bool allow_long = false;  // decode (or describe) an image longer than the OTP image
};

// How images run through the driver: the reading, --export-dir, --library.
struct run_options {
    read_options read;
    std::string export_dir;  // empty: a temporary directory
    std::string library;     // the driver library; its default is where the build or install put it
};

// A batch: the images, --files-from, --quiet, --progress[=WHEN].
struct batch_options {
    std::vector<std::string> images;
    std::string files_from;  // a list of images, one a line; "-" for standard input
    bool quiet = false;      // no per-image warnings on standard error (errors stay)
    progress_mode progress = progress_mode::automatic;
    std::string progress_when;  // --progress's WHEN as given
};

void add_read_options(CLI::App& command, read_options& o);
void add_run_options(CLI::App& command, run_options& o);
void add_batch_options(CLI::App& command, batch_options& o);

}  // namespace tavik::otptool
