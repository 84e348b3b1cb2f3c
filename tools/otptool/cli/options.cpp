// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include <map>

#include "format/otp_layout.h"
#include "install_layout.h"
#include "option_checks.h"
#include "parallel/usable_cores.h"

namespace tavik::otptool {

// Declares the option groups that several commands share, writing into structs owned by the
// caller. The run group includes the read group, while the batch group stands alone, and a command
// calls the functions for the groups it takes. Defaults worked out at run time, the driver path
// and the worker count, are stored before their option is declared so that the help can show them.
// Callbacks attached here run later, during parsing, so the structs must still exist then.
void add_read_options(CLI::App& command, read_options& o) {
    CLI::Option* long_image = command.add_flag("--allow-long", o.allow_long,
                                               "Take an image longer than " + std::to_string(otp::kImageSize) + " bytes (up to 1 MiB) instead of refusing it");
    command
        .add_flag("--whole-part", o.whole_part,
                  "Each source is a read of the whole EEPROM part (Linux nvmem, /sys/bus/nvmem/devices/*/nvmem; up to 1 "
                  "MiB): the image is its first " + std::to_string(otp::kImageSize) + " bytes, and fill after it that is not all 0xff or all 0x00 is named")
        ->excludes(long_image);
}

void add_run_options(CLI::App& command, run_options& o) {
    add_read_options(command, o.read);
    command.add_option("--export-dir", o.export_dir, "Directory for the arcsoft file (default: a temporary directory)")
        ->check(non_empty_path());
    // Has to precede capture_default_str, which copies the field's value into the help when it is
    // called.
    o.library = driver_library_path();
    command.add_option("--library", o.library, "Driver library to load")->capture_default_str()->check(non_empty_path());
}

void add_batch_options(CLI::App& command, batch_options& o) {
    command.add_option("images", o.images, "OTP images; a directory stands for the regular files directly in it named as --name says");
    command.add_option("--name", o.name_pattern,
                       "The names of a directory's images, a shell pattern matched against each name (a leading dot only "
                       "by a leading dot)")
        ->capture_default_str()
        ->type_name("PATTERN")
        ->check(CLI::Validator(
            [](std::string& v) { return v.empty() ? std::string("an empty pattern matches no name") : std::string(); }, ""));
    // The pointer is kept for excludes below, which works in both directions: the two list options
    // are refused together in either order.
    CLI::Option* lines =
        command.add_option("--files-from", o.files_from, "Also take the images listed in this file, one a line ('-': standard input)")
            ->check(non_empty_path());
    command
        .add_option("--files0-from", o.files0_from,
                    "Also take the images listed in this file, each name ended by a NUL as find -print0 writes them "
                    "('-': standard input)")
        ->check(non_empty_path())
        ->excludes(lines);
    command.add_flag("-q,--quiet", o.quiet, "No per-image warnings on standard error (the summary and errors stay)");
    // Replaces the struct's default of 1, so without -j a batch uses the usable cores. The each
    // callback below runs only for a value from the command line, so jobs_given stays false for
    // this default.
    o.jobs = tavik::parallel::usable_cores();
    command
        .add_option("-j,--jobs", o.jobs,
                    "Worker processes, each with its own load of the driver (default: the cores this process may use, "
                    "fewer where its process or open-file limit allows fewer; 1: in this process)")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1024u))
        ->each([&o](const std::string&) { o.jobs_given = true; })
        ->type_name("N");
    // The upper bound also keeps pool()'s conversion in range: 86400 * 1000 = 86,400,000
    // milliseconds fits a 32-bit unsigned.
    command
        .add_option("--worker-timeout", o.worker_timeout,
                    "Seconds a worker may hold the next image without sending anything; past them it is named and "
                    "the run ends, exit status 2")
        ->capture_default_str()
        ->check(CLI::Range(1u, 86400u))
        ->type_name("SECONDS");
    // A flag, so that its value is attached by '=' only and `--progress a.bin` still reads a.bin as an image.
    static const std::map<std::string, progress_mode> kWhen = {
        {"auto", progress_mode::automatic}, {"always", progress_mode::shown}, {"never", progress_mode::hidden}};
    // The callback turns the text into o.progress during parsing, after this function has
    // returned; the static map is still there by then.
    CLI::Option* progress =
        command
            .add_flag("--progress", o.progress_when,
                      "The progress bar on standard error: auto (for " + std::to_string(kLongBatch) +
                          " images or more, when standard error is a terminal and the results go to a file or a "
                          "device), always (the default WHEN) or never")
            ->type_name("[=WHEN]")
            ->each([&o](const std::string& when) {
                // CLI11 passes "true" for a bare flag, so --progress is looked up as "always" and
                // gives shown, while --progress=auto gives automatic.
                const auto w = kWhen.find(when == "true" ? "always" : when);  // "true": no WHEN given
                // A ValidationError is a ParseError, so main reports it as a usage error with
                // status 2.
                if (w == kWhen.end()) throw CLI::ValidationError("WHEN is auto, always or never, not '" + when + "'");
                o.progress = w->second;
            });
    // The old spelling of --progress=never, kept out of the help.
    command
        .add_flag_callback("--no-progress",
                           [&o, progress] {
                               // Option callbacks run once the whole command line has been read,
                               // so the count is final and the clash is found whichever flag came
                               // first. The lambda copies the pointer, as the local variable is
                               // gone by then.
                               if (progress->count() > 0)
                                   throw CLI::ValidationError("--progress and --no-progress exclude each other");
                               o.progress = progress_mode::hidden;
                           })
        ->group("");
}

}  // namespace tavik::otptool
