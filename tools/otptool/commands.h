// SPDX-License-Identifier: Apache-2.0
// The six commands, each with its options as the command line gives them.
// A command returns its exit status; input_error from it means status 2.
#pragma once

#include <string>
#include <vector>

namespace tavik::otptool {

struct decode_options {
    std::string image;  // empty: the bundled good sample
    bool json = false;
    bool log = false;
    bool allow_long = false;
    std::string export_dir;  // empty: a temporary directory
    std::string library;
};

struct check_options {
    std::vector<std::string> images;
    std::string files_from;  // a list of images, one a line; "-" for standard input
    bool json = false;
    bool allow_long = false;
    bool quiet = false;     // no per-image warnings on standard error
    bool progress = false;  // --progress: draw the progress bar whatever the streams
    bool no_progress = false;
    std::string export_dir;
    std::string library;
};

struct dump_options {
    std::string image;
    std::string output;  // empty: standard output
    bool allow_long = false;
};

struct build_options {
    std::string description;
    std::string output;
};

struct report_options {
    std::string image;   // empty: the bundled good sample
    std::string output;  // the HTML page
    bool allow_long = false;
    std::string export_dir;  // empty: a temporary directory
    std::string library;
};

struct lot_options {
    std::vector<std::string> images;
    std::string files_from;  // a list of images, one a line; "-" for standard input
    std::string csv;         // "-" for standard output; empty: no CSV
    bool json = false;
    std::string output;          // the lot page; empty: none
    double max_fail_rate = 1.0;  // percent of images not ok above which the lot is flagged
    bool allow_long = false;
    bool quiet = false;     // no per-image warnings on standard error (errors stay)
    bool progress = false;  // --progress: draw the progress bar whatever the streams
    bool no_progress = false;
    std::string export_dir;
    std::string library;
};

int run_decode(const decode_options& options);
int run_check(const check_options& options);
int run_dump(const dump_options& options);
int run_build(const build_options& options);
int run_report(const report_options& options);
int run_lot(const lot_options& options);

// The good module's image, built from samples/ with otptool (install_layout.cpp).
const char* bundled_sample();

}  // namespace tavik::otptool
