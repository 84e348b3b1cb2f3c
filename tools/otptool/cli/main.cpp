// SPDX-License-Identifier: Apache-2.0
// otptool: decode, check, dump, build, report, lot and sample-lot: OTP images of the
// S5K2L9 Ostrel module on the host, through the real driver library. Each
// command's options are declared here, the shared ones once in options.cpp.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "format/otp_layout.h"
#include "lot_process_options.h"
#include "input_error.h"
#include "install_layout.h"
#include "option_checks.h"
#include "output_file.h"
#include "sample_lot.h"

namespace {

using namespace tavik::otptool;

// Declares otptool's command line with CLI11, refuses words it cannot place, and hands the filled
// options to the command chosen. The add_ functions bind options by reference to structs living in
// main, so parsing writes straight into what the run_ functions later receive. main compares the
// first word with the declared commands before parsing, looks for leftover words after it, and
// then dispatches on the command that was parsed. Usage errors and exceptions end in status 2, and
// a finished command's own status is returned only after standard output has been checked.
constexpr int kUsageOrInputError = 2;

// The image is not required, and CLI11 leaves a bound field untouched when its option is not
// given, so the defaults are those of the struct.
void add_decode(CLI::App& app, decode_options& o) {
    CLI::App* c = app.add_subcommand("decode", "Decode one image through the driver and report what it did");
    c->add_option("image", o.image, "OTP image (default: the bundled good sample)")->check(non_empty_path());
    c->add_flag("--json", o.json, "Print everything, full meshes and maps included, as one JSON document");
    c->add_flag("--log", o.log, "Add the driver's log lines in logcat's brief format");
    // Adds the reading, --export-dir and --library options, and also stores the default driver
    // path in o.run. The struct is therefore not ready for use until this has run.
    add_run_options(*c, o.run);
    c->footer("Example:\n  otptool decode --log dumps/module-0412.bin\n  otptool decode --json > good.json");
}

void add_check(CLI::App& app, check_options& o) {
    CLI::App* c = app.add_subcommand("check", "Check a batch of images: one verdict line each and a summary");
    add_batch_options(*c, o.batch);
    c->add_flag("--json", o.json, "One JSON object per line");
    add_run_options(*c, o.run);
    // The status comes from run_check and main passes it on, so this text has to change together
    // with it. Status 2 is shared with main's own usage errors.
    c->footer("Result kinds: ok, failed (otp_status not 0), refused (too long), unreadable.\n"
              "Exit status: the highest of 0 every image ok, 1 some image failed, 2 some image refused or\n"
              "unreadable, or a usage error.\n"
              "A directory given stands for the regular files directly in it named as --name says (*.bin).\n"
              "Example:\n  otptool check batch-17 > batch-17.txt\n"
              "  otptool check --whole-part /sys/bus/nvmem/devices/*/nvmem\n"
              "  find dumps -name '*.bin' | otptool check --files-from - > dumps.txt");
}

void add_dump(CLI::App& app, dump_options& o) {
    CLI::App* c = app.add_subcommand("dump", "Print an image's fields as a JSON description, without the driver");
    c->add_option("image", o.image, "OTP image")->required()->check(non_empty_path());
    c->add_option("-o,--output", o.output, "Write the description to this file instead of standard output")->check(non_empty_path());
    // Only the read group, not the run group: --library and --export-dir are unknown options to
    // dump.
    add_read_options(*c, o.read);
    // The size is built into the text from kImageSize, so the help follows the layout constant.
    c->footer("An image longer than " + std::to_string(tavik::otp::kImageSize) + " bytes is described with its tail as \"trailing\".\n"
              "Example:\n  otptool dump module.bin > module.json");
}

void add_build(CLI::App& app, build_options& o) {
    CLI::App* c = app.add_subcommand("build", "Build an image from a JSON description");
    c->add_option("description", o.description, "JSON description (see samples/)")->required()->check(non_empty_path());
    // Required, where dump falls back to standard output: a build without -o is refused while
    // parsing.
    c->add_option("-o,--output", o.output, "Image to write")->required()->check(non_empty_path());
    c->footer("Fields left out keep the good module's values; a checksum left out or given as \"auto\" is computed,\n"
              "and a given one that does not match its data is warned about.\n"
              "Example:\n  otptool build bad-lsc.json -o bad-lsc.bin\n"
              "  with bad-lsc.json holding {\"lens_shading\": {\"lsc_checksum\": 4660}}");
}

void add_report(CLI::App& app, report_options& o) {
    CLI::App* c = app.add_subcommand("report", "Decode one image and write what the driver made of it as one HTML page");
    c->add_option("image", o.image, "OTP image (default: the bundled good sample)")->check(non_empty_path());
    // The page must be named although the image may be left out, so "report -o good.html" is a
    // complete command line.
    c->add_option("-o,--output", o.output, "HTML page to write")->required()->check(non_empty_path());
    add_run_options(*c, o.run);
    c->footer("The page holds its style and pictures itself and opens offline.\n"
              "Example:\n  otptool report dumps/module-0412.bin -o module-0412.html");
}

void add_lot(CLI::App& app, lot_options& o) {
    CLI::App* c = app.add_subcommand("lot", "Check a production lot: one CSV row per image, the lot's summary and page");
    add_batch_options(*c, o.batch);
    c->add_option("--csv", o.csv, "Write one row per image to this file ('-': standard output, the summary then goes to standard error)")
        ->check(non_empty_path());
    c->add_flag("--json", o.json, "Print the summary as one JSON document");
    // Optional, unlike report's -o: a lot can be judged for its summary alone.
    c->add_option("-o,--output", o.output, "Write the lot's HTML page")->check(non_empty_path());
    // The option's spelling is read from the rule looked up as fail_rate instead of being repeated
    // here. CLI11 runs a check on the text before converting it, which lets percent_text accept
    // "2.5" and refuse "1e1", although both would convert to a number.
    c->add_option(check_rule_of("fail_rate").option, o.max_fail_rate, "Percent of images not ok above which the lot is flagged")
        ->check(percent_text())
        ->capture_default_str();
    c->add_flag("--from-csv", o.from_csv,
                "The files given (and listed by --files-from) are lot CSVs written by lot --csv, e.g. on shards of one "
                "list: summarise their rows, in the order given, as one lot instead of decoding images");
    // Spelled and checked like the fail rate above. The check applies to values given on the
    // command line; capture_default_str merely shows the field's current value in the help.
    c->add_option(check_rule_of("golden_offset").option, o.max_golden_offset,
                  "Percent between the lot's median r/g or b/g and a golden point above which the lot is flagged")
        ->check(percent_text())
        ->capture_default_str();
    c->add_option("--rejects", o.rejects,
                  "Write the reject list: one CSV row per module failed, copied, repeating module information or an outlier")
        ->check(non_empty_path());
    // type_name only labels the value in the help and checks nothing. The permitted offsets come
    // from module_info_offsets(), so they are not written out a second time here.
    c->add_option("--serial", o.serial,
                  "The module-information bytes OFFSET[-LAST] " + module_info_offsets() + " that identify a module, such as "
                  "a serial number: modules repeating them over different images are named (default: not looked for)")
        ->type_name("OFFSET[-LAST]");
    c->add_option("--figures-csv", o.figures_csv,
                  "Write every subgroup's and every group's figures, one CSV row each (the summary and the page show "
                  "the most extreme)")
        ->check(non_empty_path());
    // The option groups land on the same command, and CLI11 throws when a name is declared twice.
    // That would happen before main's try blocks and end the tool at startup, so a new lot option
    // must not reuse a name from the batch, process or run group.
    add_process_options(*c, o.process);
    add_run_options(*c, o.run);
    // Has to be declared before --lot-name and --against: needs("--history") looks the option up
    // by name at once and throws if it does not exist yet.
    c->add_option("--history", o.history,
                  "Record the judged lot in this history: an SQLite file (made if missing) or a postgresql:// URI "
                  "(no password in it: libpq's ~/.pgpass, PGPASSFILE or PGPASSWORD give it)")
        ->check(non_empty_path());
    c->add_option("--lot-name", o.lot_name,
                  "The lot's name in the history (default: lot-, the judging time and a digest of the summary)")
        ->needs("--history");
    c->add_option("--against", o.against,
                  "Judge the lot against the history: 'last' (the last --reference-lots accepted lots) or a reference "
                  "set's name (history reference --set): charts frozen from their subgroups, EWMA and CUSUM over lot means")
        ->needs("--history");
    // The needs calls form a chain: --reference-lots asks for --against, which asks for --history,
    // so N on its own is a usage error. The default shown in the help does not count as given and
    // triggers nothing. Range deduces one type from its two bounds, hence size_t on both.
    c->add_option("--reference-lots", o.reference_lots, "N of --against last")
        ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
        ->capture_default_str()
        ->needs("--against");
    // Status 1 means a flagged lot here and not an error, so scripts can tell it from the 2 of a
    // run that could not be done.
    c->footer("Exit status: 0 healthy lot, 1 flagged lot, 2 usage error or nothing could be read.\n"
              "Example:\n  otptool lot lot-2291/*.bin --serial 4-7 --csv lot-2291.csv -o lot-2291.html\n"
              "  find lot-2291 -name '*.bin' | otptool lot --files-from - --json > lot-2291.json\n"
              "  otptool lot --from-csv shard-*.csv -o lot-2291.html");
}

// One history_options serves all the nested commands, and several of them bind the same field:
// o.lot is filled by the lot argument of show and dispose and by import's --lot-name.
void add_history(CLI::App& app, history_options& o) {
    CLI::App* c = app.add_subcommand("history", "The lots recorded by lot --history: list, show, dispose, reference, import, export, trend");
    // Exactly one nested command must be given. The shared fields rely on this, and so does main,
    // which takes the first parsed nested command without testing that there is one.
    c->require_subcommand(1);
    // CLI11 fills positional arguments in the order they were declared, so store() is called
    // before a command adds its own. In "show lots.sqlite lot-2291" the first word becomes o.store
    // and the second o.lot.
    const auto store = [&o](CLI::App* s) {
        s->add_option("store", o.store, "The history: an SQLite file or a postgresql:// URI")->required()->check(non_empty_path());
    };
    CLI::App* list = c->add_subcommand("list", "Every recorded lot: judging time, counts, yield, verdict, disposition");
    store(list);
    list->add_flag("--json", o.json, "Print one JSON document");
    CLI::App* show = c->add_subcommand("show", "One lot: counts, the verdict's checks, capability, dispositions");
    store(show);
    show->add_option("lot", o.lot, "The lot's name")->required();
    show->add_flag("--json", o.json, "Print one JSON document");
    CLI::App* dispose = c->add_subcommand("dispose", "Record a lot's disposition: accept (it may enter a reference) or hold");
    store(dispose);
    dispose->add_option("lot", o.lot, "The lot's name")->required();
    // IsMember without a transform compares exactly, so "Accept" is refused while parsing.
    dispose->add_option("disposition", o.disposition, "accept or hold")->required()->check(CLI::IsMember({"accept", "hold"}));
    dispose->add_option("--reason", o.reason, "Why (recorded with who and when)")->required();
    dispose->add_option("--by", o.by, "Who decided (default: the login name)");
    CLI::App* reference = c->add_subcommand("reference", "Show the reference lots (the last N accepted, or a named set), or set a named set");
    store(reference);
    reference->add_option("name", o.reference, "A named reference set to show");
    // o.last is bound here and again in trend, with the same bounds of 1 to 100000 and the same
    // default from the struct.
    reference->add_option("--last", o.last, "Show the last N accepted lots")->check(CLI::Range(std::size_t{1}, std::size_t{100000}))->capture_default_str();
    reference->add_option("--set", o.set, "Define (or replace) the named reference set NAME from --lots");
    // The delimiter splits one word into several names: "--lots lot-1,lot-2" gives two. needs
    // finds --set by name, so --set has to be declared first.
    reference->add_option("--lots", o.lots, "The accepted lots of the set --set names")->needs("--set")->delimiter(',');
    reference->add_option("--by", o.by, "Who chose the set (default: the login name)");
    reference->add_flag("--json", o.json, "Print one JSON document");
    CLI::App* import = c->add_subcommand("import", "Record an earlier lot from its lot --json summary and, if any, its lot CSVs");
    // After the store, the next word is the summary and further ones are CSVs, so the summary
    // cannot be placed after them.
    store(import);
    import->add_option("summary", o.summary, "The lot's summary (lot --json)")->required()->check(non_empty_path());
    import->add_option("csv", o.csvs, "The lot's CSVs (lot --csv), in list order; none: the summary only")->check(non_empty_path());
    import->add_option("--lot-name", o.lot, "The lot's name (default: derived as lot --history derives it)");
    CLI::App* trend = c->add_subcommand("trend", "One key value lot over lot: mean with its limits, Cpk, yield, EWMA and CUSUM");
    store(trend);
    trend->add_option("value", o.value, "The key value (wb_rg, wb_bg, af_infinity_read, ...)")->required();
    trend->add_flag("--json", o.json, "Print one JSON document");
    trend->add_option("-o,--output", o.output, "Write the trend's HTML page")->check(non_empty_path());
    // Needs no other option, unlike lot's --against, because the store is already a required
    // argument. The default is whatever the struct holds.
    trend->add_option("--against", o.against, "The reference: 'last' (the last --last accepted lots) or a reference set's name")
        ->capture_default_str();
    trend->add_option("--last", o.last, "N of --against last")
        ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
        ->capture_default_str();
    // Called exported because export is a C++ keyword and cannot name a variable.
    CLI::App* exported = c->add_subcommand("export", "Every recorded lot as one CSV row");
    store(exported);
    exported->add_option("-o,--output", o.output, "Write the CSV to this file ('-': standard output)")->check(non_empty_path());
    c->footer("Exit status: 0 done, 2 usage error or a store that cannot be used.\n"
              "Example:\n  otptool lot --files-from lot-2291/files.txt --history lots.sqlite --lot-name lot-2291\n"
              "  otptool history dispose lots.sqlite lot-2291 accept --reason 'released by QA'\n"
              "  otptool history list postgresql://qa@db.example/lots");
}

void add_sample_lot(CLI::App& app, sample_lot_options& o) {
    CLI::App* c = app.add_subcommand("sample-lot", "Make a production lot to try otptool lot on: module images, their list and a manifest");
    c->add_option("dir", o.dir, "Directory to make (new, empty, or one sample-lot made before, which is replaced)")
        ->required()
        ->check(non_empty_path());
    // Zero modules are refused here. The lower bound is written 1u because Range needs both bounds
    // to be of one type.
    c->add_option("-n,--count", o.count, "Modules in the lot")->check(CLI::Range(1u, sample::kMaxCount))->capture_default_str();
    c->add_option("--seed", o.seed, "Seed of the lot's random spread; the same options give the same bytes")
        ->capture_default_str();
    c->add_option("--days", o.days, "Production days the modules are spread over, in order")
        ->check(CLI::Range(1u, 36500u))
        ->capture_default_str();
    c->add_option("--first-day", o.first_day, "Date of the first production day (YYYY-MM-DD, 2000 to 2099)")
        ->capture_default_str();
    // Modules take the stations in turn, so with three stations modules 1, 4 and 7 share code
    // 0101.
    c->add_option("--stations", o.stations, "Stations, taking the modules in turn (codes 0101, 0102, ... in bytes 2-3)")
        ->check(CLI::Range(1u, sample::kMaxStations))
        ->capture_default_str();
    // The delimiter turns "blank,short_image" into two entries. The names are listed only as help
    // text at this point, so a new fault has to be added to this text as well.
    c->add_option("--faults", o.faults,
                  "Faults to plant, comma-separated: default, all, none, or names (wb_beyond_limit, lsc_outlier, "
                  "af_invalid, short_image, blank, second_golden, af_reversed, identical_copy, repeated_module_info, "
                  "af_out_of_range, lsc_bad_checksum)")
        ->delimiter(',')
        ->type_name("LIST");
    c->add_flag("--no-faults", o.no_faults, "Plant no faults (--faults none)");
    c->add_flag("--no-serial", o.no_serial,
                "Write no serial number: bytes 4-7 and the module id stay the good module's in every module, as on a "
                "lot whose maker writes none");
    // The first day stays at 0, so the last of 13 days is 12 steps away: wb_rg=0.000391 ends at 12
    // * 0.000391 = 0.004692, about 4.8 r/g words of 1/1023.
    c->add_option("--drift", o.drift, "Move VALUE by DELTA per production day, from 0 on the first (repeatable)")
        ->type_name("VALUE=DELTA");
    c->add_option("--shift", o.shift, "Move VALUE by DELTA in every module (repeatable)")->type_name("VALUE=DELTA");
    c->add_option("--shift-station", o.shift_station, "Move VALUE by DELTA in one station's modules (repeatable)")
        ->type_name("CODE:VALUE=DELTA");
    c->footer("VALUE is one of wb_rg, wb_bg (ratio; one r/g word is 1/1023), af_infinity_read, af_macro_read (DAC codes),\n"
              "lsc_{r,gr,gb,b}_falloff (corner mean / centre), pdaf_left_mean, pdaf_right_mean (gain words): the lot's\n"
              "values, in the units otptool lot shows them. DIR gets module-0001.bin ..., files.txt listing them by\n"
              "absolute path, and manifest.json naming each planted fault with the status the driver gives it. Every\n"
              "module carries its station in module-information bytes 2-3 and (unless --no-serial) its serial number\n"
              "in bytes 4-7, so no two images are the same unless identical_copy is planted.\n"
              "Example:\n  otptool sample-lot lot-2291 --count 1300 --days 13 --drift wb_rg=0.000391 \\\n"
              "      --shift-station 0103:lsc_r_falloff=0.06\n"
              "  otptool lot --files-from lot-2291/files.txt --serial 4-7 --csv lot-2291.csv\n"
              "  jq .plants lot-2291/manifest.json");
}

// Edit distance between two names, for the suggestion.
std::size_t distance(const std::string& a, const std::string& b) {
    // Dynamic programming with a single row kept. After round i, row[j] is the number of edits
    // that turn the first i characters of a into the first j of b. If one string is empty, the
    // result is the other's length.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The value up and to the left in the full table, saved before row[0] is overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The previous round's value at j, needed as the diagonal for j + 1 once row[j] has
            // been replaced.
            const std::size_t above = row[j];
            // The cheapest of dropping a character of a, inserting one of b, or matching the two
            // at no cost or replacing at cost 1. Swapped letters count as two edits: "dmup" is 2
            // from "dump".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The name among `names` at most two edits from `given` and nearest to it, or "".
std::string nearest_name(const std::string& given, const std::vector<std::string>& names) {
    std::string nearest;
    // One more than the greatest distance accepted. The comparison is strict, so a distance of 3
    // is turned away and, among equally near names, the first in the list wins.
    std::size_t best = 3;
    for (const std::string& name : names)
        if (const std::size_t d = distance(given, name); d < best) {
            best = d;
            nearest = name;
        }
    return nearest;
}

// A first argument that names no command: said so, with the nearest command
// when one is close, and the list of commands. False when it names one.
bool refuse_unknown_command(CLI::App& app, int argc, char** argv) {
    // No argument or a leading option is left to the parser, which handles --help and --version
    // and reports a missing command.
    if (argc < 2 || argv[1][0] == '-') return false;
    const std::string given = argv[1];
    std::string names;
    std::vector<std::string> commands;
    // An empty filter selects every declared command; get_subcommands() without an argument would
    // give only those parsed, and nothing is parsed yet. A match returns at once and drops the
    // half-built list.
    for (const CLI::App* c : app.get_subcommands({})) {
        if (c->get_name() == given) return false;
        names += (names.empty() ? "" : ", ") + c->get_name();
        commands.push_back(c->get_name());
    }
    // "lost" is one edit from "lot" and gets a suggestion. An empty first argument is at least 3
    // edits from each name, so it is refused without one.
    const std::string nearest = nearest_name(given, commands);
    std::string line = "otptool: unknown command '" + given + "'";
    if (!nearest.empty()) line += "; did you mean '" + nearest + "'?";
    std::fprintf(stderr, "%s\ncommands: %s (otptool --help describes them)\n", line.c_str(), names.c_str());
    return true;
}

// What the command line of a command held beyond its options and arguments:
// an unknown option, named with the nearest of the command's own, or an
// argument too many. False when there was none.
bool refuse_extras(const CLI::App& command) {
    // Holds words only for commands set to allow extras, as main sets the top-level ones. The
    // words come in command-line order, and just the first is reported.
    const std::vector<std::string> extras = command.remaining();
    if (extras.empty()) return false;
    const std::string& given = extras.front();
    const std::string prefix = "otptool: " + command.get_name() + ": ";
    // A lone "-" has size 1 and is reported as an argument, not as an option.
    if (given.size() > 1 && given[0] == '-') {
        // The value is cut off so that it does not count as edits: "--jsn=1" is compared as
        // "--jsn", one edit from "--json". Without '=', find returns npos and the whole word is
        // kept.
        const std::string name = given.substr(0, given.find('='));
        std::vector<std::string> names;
        // CLI11 stores names without their dashes, which are put back to match the word as typed.
        // Options hidden from the help, such as --no-progress, are candidates too.
        for (const CLI::Option* o : command.get_options()) {
            for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
            for (const std::string& s : o->get_snames()) names.push_back("-" + s);
        }
        const std::string nearest = nearest_name(name, names);
        std::string line = prefix + "unknown option '" + name + "'";
        if (!nearest.empty()) line += "; did you mean '" + nearest + "'?";
        std::fprintf(stderr, "%s\n(otptool %s --help lists its options)\n", line.c_str(), command.get_name().c_str());
    } else {
        std::fprintf(stderr, "%sunexpected argument '%s'\n(otptool %s --help describes its arguments)\n", prefix.c_str(),
                     given.c_str(), command.get_name().c_str());
    }
    return true;
}

// Everything written to standard output must have arrived.
int checked_exit(int status) {
    // check_stdout reports lost output by throwing input_error. The status then becomes 2 whatever
    // the command returned, so a truncated result does not end in 0 or 1.
    try {
        check_stdout();
    } catch (const input_error& e) {
        std::fprintf(stderr, "otptool: %s\n", e.what());
        return kUsageOrInputError;
    }
    return status;
}

}  // namespace

namespace tavik::otptool {
// A const at namespace scope has internal linkage unless an extern declaration precedes it, so
// other files can link to this only with such a declaration included above.
const char* const kToolVersion = OTPTOOL_VERSION;
}

int main(int argc, char** argv) {
    // A closed pipe ends the tool quietly, even when the caller ignored SIGPIPE.
    std::signal(SIGPIPE, SIG_DFL);
    CLI::App app{"otptool: decode, check, dump, build, report, lot, sample-lot and history: OTP images of the S5K2L9 Ostrel module through the real driver"};
    // Exactly one command. The dispatch at the end relies on this, as its last branch tests
    // nothing.
    app.require_subcommand(1);
    // Usage errors start as every other error of the tool does.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("otptool: ") + e.what() + "\nRun with --help for more information.\n";
    });
    // The options keep references to these structs, so they must outlive parsing and stay in
    // main's scope.
    decode_options decode;
    check_options check;
    dump_options dump;
    build_options build;
    report_options report;
    lot_options lot;
    sample_lot_options sample_lot;
    history_options history;
    // The order of these calls is the order in which commands are listed and, for equally near
    // names, the order in which one is suggested. Some defaults, such as the driver path and the
    // worker count, are filled in here too.
    add_decode(app, decode);
    add_check(app, check);
    add_dump(app, dump);
    add_build(app, build);
    add_report(app, report);
    add_lot(app, lot);
    add_sample_lot(app, sample_lot);
    add_history(app, history);
    // The flag makes parse throw, so the version is printed by the handler below and no command
    // runs.
    app.set_version_flag("--version", std::string("otptool ") + OTPTOOL_VERSION);
    // Extras are kept, so that an unknown option is named as an unknown command is.
    for (CLI::App* c : app.get_subcommands({})) c->allow_extras();
    // Must come before parse, which would otherwise report the stray word in its own terms,
    // without a suggestion.
    if (refuse_unknown_command(app, argc, argv)) return kUsageOrInputError;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help, version or error text and returns 0 only for the first two. Other
        // CLI11 codes are folded into 2, the tool's one status for usage errors.
        const int status = app.exit(e);  // help and version included
        return checked_exit(status == 0 ? 0 : kUsageOrInputError);
    }
    // Runs only after a successful parse, so a missing required option is reported ahead of an
    // unknown one. Commands nested under history were not set to keep extras, so for them parse
    // itself throws.
    for (const CLI::App* c : app.get_subcommands({}))
        if (c->parsed() && refuse_extras(*c)) return kUsageOrInputError;
    try {
        int status = 0;
        // build is the final else: a new command without a branch of its own here would run build
        // with empty options. For history, get_subcommands() lists the parsed nested commands, and
        // its require_subcommand(1) guarantees that at(0) exists.
        if (app.got_subcommand("decode")) status = run_decode(decode);
        else if (app.got_subcommand("check")) status = run_check(check);
        else if (app.got_subcommand("dump")) status = run_dump(dump);
        else if (app.got_subcommand("report")) status = run_report(report);
        else if (app.got_subcommand("lot")) status = run_lot(lot);
        else if (app.got_subcommand("sample-lot")) status = run_sample_lot(sample_lot);
        else if (app.got_subcommand("history"))
            status = run_history(app.get_subcommand("history")->get_subcommands().at(0)->get_name(), history);
        else status = run_build(build);
        return checked_exit(status);
    } catch (const input_error& e) {
        // Results already printed go out first, so the message follows them when both streams
        // share a terminal or file.
        std::fflush(stdout);
        std::fprintf(stderr, "otptool: %s\n", e.what());
        return kUsageOrInputError;
    } catch (const std::exception& e) {
        // Unwound, so that the temporary export directory is gone too.
        std::fflush(stdout);
        std::fprintf(stderr, "otptool: %s\n", e.what());
        return kUsageOrInputError;
    }
}
