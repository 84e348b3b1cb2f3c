// otptool: decode, check, dump, build and report OTP images of the S5K2L9
// Ostrel module on the host, through the real driver library.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "commands.h"
#include "input_error.h"
#include "install_layout.h"

namespace {

using namespace tavik::otptool;

// Binds each subcommand's command line to its own options struct, then hands the filled struct to
// the matching run function. The structs live in main and CLI11 keeps references to their fields,
// so they must outlive the parse, which is what writes them. Registration only describes options;
// no image is touched until parsing has succeeded. Usage errors and input_error both end in the
// same exit status, while otherwise the run function's return value becomes the status of the
// process.
constexpr int kUsageOrInputError = 2;

// Shared by the subcommands that load the driver. The default path is assigned first because
// capture_default_str records the value held at that moment for the help text; without --library
// the field simply keeps it.
void add_library_option(CLI::App& command, std::string& library) {
    library = driver_library_path();
    command.add_option("--library", library, "Driver library to load")->capture_default_str();
}

// The image is not marked required, so a bare "otptool decode" parses and leaves o.image as it was
// initialised.
void add_decode(CLI::App& app, decode_options& o) {
    CLI::App* c = app.add_subcommand("decode", "Decode one image through the driver and report what it did");
    c->add_option("image", o.image, "OTP image (default: the bundled good sample)");
    c->add_flag("--json", o.json, "Print everything, full meshes and maps included, as one JSON document");
    c->add_flag("--log", o.log, "Add the driver's log lines in logcat's brief format");
    c->add_option("--export-dir", o.export_dir, "Directory for the arcsoft file (default: a temporary directory)");
    c->add_flag("--allow-long", o.allow_long, "Decode an image longer than 4954 bytes instead of refusing it");
    add_library_option(*c, o.library);
    c->footer("Example:\n  otptool decode --log dumps/module-0412.bin\n  otptool decode --json > good.json");
}

// Neither images nor --files-from is required on its own, since either can supply the batch; the
// parser therefore accepts a call with neither, and that case is left to run_check.
void add_check(CLI::App& app, check_options& o) {
    CLI::App* c = app.add_subcommand("check", "Check a batch of images: one verdict line each and a summary");
    c->add_option("images", o.images, "OTP images");
    c->add_option("--files-from", o.files_from, "Also check the images listed in this file, one a line ('-': standard input)");
    c->add_flag("--json", o.json, "One JSON object per line");
    c->add_option("--export-dir", o.export_dir, "Directory for the arcsoft file (default: a temporary directory)");
    c->add_flag("--allow-long", o.allow_long, "Decode images longer than 4954 bytes instead of refusing them");
    add_library_option(*c, o.library);
    c->footer("Exit status: 0 every image ok, 1 some image failed, 2 usage or read error.\n"
              "Example:\n  otptool check batch-17/*.bin > batch-17.txt\n"
              "  find dumps -name '*.bin' | otptool check --files-from - > dumps.txt");
}

// Takes no --library or --export-dir, as the driver plays no part here. The image is required,
// unlike for decode and report, so leaving it out is a usage error.
void add_dump(CLI::App& app, dump_options& o) {
    CLI::App* c = app.add_subcommand("dump", "Print an image's fields as a JSON description, without the driver");
    c->add_option("image", o.image, "OTP image")->required();
    c->add_option("-o,--output", o.output, "Write the description to this file instead of standard output");
    c->add_flag("--allow-long", o.allow_long, "Describe an image longer than 4954 bytes, its tail as \"trailing\"");
    c->footer("Example:\n  otptool dump module.bin > module.json");
}

// Both the description and the output are required, so parsing fails before run_build is called if
// either is left out.
void add_build(CLI::App& app, build_options& o) {
    CLI::App* c = app.add_subcommand("build", "Build an image from a JSON description");
    c->add_option("description", o.description, "JSON description (see samples/)")->required();
    c->add_option("-o,--output", o.output, "Image to write")->required();
    c->footer("Fields left out keep the good module's values; checksums are computed unless given.\n"
              "Example:\n  otptool build bad-lsc.json -o bad-lsc.bin\n"
              "  with bad-lsc.json holding {\"lens_shading\": {\"lsc_checksum\": 4660}}");
}

void add_report(CLI::App& app, report_options& o) {
    CLI::App* c = app.add_subcommand("report", "Decode one image and write what the driver made of it as one HTML page");
    c->add_option("image", o.image, "OTP image (default: the bundled good sample)");
    // Required, so there is no fallback to standard output as there is for dump.
    c->add_option("-o,--output", o.output, "HTML page to write")->required();
    c->add_option("--export-dir", o.export_dir, "Directory for the arcsoft file (default: a temporary directory)");
    c->add_flag("--allow-long", o.allow_long, "Decode an image longer than 4954 bytes instead of refusing it");
    add_library_option(*c, o.library);
    c->footer("The page holds its style and pictures itself and opens offline.\n"
              "Example:\n  otptool report dumps/module-0412.bin -o module-0412.html");
}

// The parser checks each option by itself; rules that span several are enforced in run_lot, which
// rejects --json together with "--csv -" and a call that names no images. Both are reported as
// input_error and so exit with 2, not with the 1 of a flagged lot.
void add_lot(CLI::App& app, lot_options& o) {
    CLI::App* c = app.add_subcommand("lot", "Check a production lot: one CSV row per image, the lot's summary and page");
    c->add_option("images", o.images, "OTP images");
    c->add_option("--files-from", o.files_from, "Also take the images listed in this file, one a line ('-': standard input)");
    c->add_option("--csv", o.csv, "Write one row per image to this file ('-': standard output, the summary then goes to standard error)");
    c->add_flag("--json", o.json, "Print the summary as one JSON document");
    c->add_option("-o,--output", o.output, "Write the lot's HTML page");
    // The value is a percentage and run_lot divides it by 100, so 2.5 becomes a rate of 0.025. The
    // range check refuses values outside 0 to 100 during parsing, before any image is read.
    c->add_option("--max-fail-rate", o.max_fail_rate, "Percent of images not ok above which the lot is flagged")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    c->add_option("--export-dir", o.export_dir, "Directory for the arcsoft file (default: a temporary directory)");
    add_library_option(*c, o.library);
    c->footer("Exit status: 0 healthy lot, 1 flagged lot, 2 usage error or nothing could be read.\n"
              "Example:\n  otptool lot lot-2291/*.bin --csv lot-2291.csv -o lot-2291.html\n"
              "  find lot-2291 -name '*.bin' | otptool lot --files-from - --json > lot-2291.json");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"otptool: decode, check, dump, build and report OTP images of the S5K2L9 Ostrel module through the real driver"};
    // Exactly one subcommand must be given; calling otptool with none is a parse error. The
    // dispatch below depends on this.
    app.require_subcommand(1);
    decode_options decode;
    check_options check;
    dump_options dump;
    build_options build;
    report_options report;
    lot_options lot;
    add_decode(app, decode);
    add_check(app, check);
    add_dump(app, dump);
    add_build(app, build);
    add_report(app, report);
    add_lot(app, lot);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help by throwing, and exit() prints the help or the error and
        // returns 0 for help. Its other codes are folded into 2, so that a usage error cannot be
        // confused with a status that check or lot documents.
        const int status = app.exit(e);
        return status == 0 ? 0 : kUsageOrInputError;
    }
    try {
        if (app.got_subcommand("decode")) return run_decode(decode);
        if (app.got_subcommand("check")) return run_check(check);
        if (app.got_subcommand("dump")) return run_dump(dump);
        if (app.got_subcommand("report")) return run_report(report);
        if (app.got_subcommand("lot")) return run_lot(lot);
        // Reached for build alone, as one subcommand is certain to have been given and the others
        // have returned. A new subcommand needs its own test above, or it would end up here.
        return run_build(build);
    } catch (const input_error& e) {
        // Pushes out results already printed, so that they come before the message when both
        // streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "otptool: %s\n", e.what());
        return kUsageOrInputError;
    }
}
