// SPDX-License-Identifier: Apache-2.0
// The seven commands, each with its options as the command line gives them
// (the shared groups from options.h). A command returns its exit status;
// input_error from it means status 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "queries.h"
#include "process_control/process_control.h"

namespace tavik::otptool {

struct decode_options {
    std::string image;  // empty: the bundled good sample
    bool json = false;
    bool log = false;
    run_options run;
};

struct check_options {
    batch_options batch;
    bool json = false;
    run_options run;
};

struct dump_options {
    std::string image;
    std::string output;  // empty: standard output
    read_options read;
};

struct build_options {
    std::string description;
    std::string output;
};

struct report_options {
    std::string image;   // empty: the bundled good sample
    std::string output;  // the HTML page
    run_options run;
};

struct lot_options {
    batch_options batch;
    std::string csv;  // "-" for standard output; empty: no CSV
    bool json = false;
    std::string output;          // the lot page; empty: none
    double max_fail_rate = check_default("fail_rate") * 100;  // percent of images not ok above which the lot is flagged
    bool from_csv = false;  // the files given are lot CSVs whose rows make the lot, instead of images
    double max_golden_offset = check_default("golden_offset") * 100;  // percent between the lot's centre and a golden point above which it is flagged
    std::string rejects;             // the reject list; empty: none
    std::string serial;              // OFFSET[-LAST]: the module-information bytes that identify a module; empty: none
    std::string figures_csv;         // every subgroup's and group's figures; "-" for standard output; empty: none
    process_options process;     // --limits, --subgroup, --min-cpk, --group-by, --baseline
    run_options run;
    std::string history;   // --history: the store the lot is recorded in; empty: none
    std::string lot_name;  // --lot-name; empty: derived from the judging time and the lot
    std::string against;   // --against: "last" or a reference set's name; empty: the lot's own Phase I limits
    std::size_t reference_lots = history::kDefaultReferenceLots;  // --reference-lots: N of --against last
};

// otptool history SUBCOMMAND STORE ...
struct history_options {
    std::string store;     // an SQLite file or a postgresql:// URI
    std::string lot;       // show, dispose
    std::string disposition;  // dispose: accept or hold
    std::string reason;    // dispose --reason
    std::string by;        // dispose, reference --set: who; empty: the login name
    bool json = false;
    std::string output;    // export -o; empty or "-": standard output
    std::string set;       // reference --set NAME
    std::vector<std::string> lots;  // reference --set's lots
    std::string reference;  // reference NAME: show a named set
    std::size_t last = history::kDefaultReferenceLots;  // reference: the last N accepted lots
    std::string summary;    // import: an earlier lot --json summary
    std::vector<std::string> csvs;  // import: the lot's CSVs, if any
    std::string value;              // trend: the key value
    std::string against = "last";   // trend --against: "last" or a reference set's name
};

struct sample_lot_options {
    std::string dir;
    uint32_t count = 400;
    uint32_t seed = 2291;
    uint32_t days = 4;
    std::string first_day = "2026-03-11";
    uint32_t stations = 4;
    bool no_serial = false;           // bytes 4 to 7 and the module id left as the good module's
    std::vector<std::string> faults;  // names, "all", "default" or "none"; empty: the default ones
    bool no_faults = false;
    std::vector<std::string> drift;          // VALUE=PER_DAY
    std::vector<std::string> shift;          // VALUE=DELTA
    std::vector<std::string> shift_station;  // CODE:VALUE=DELTA
};

int run_decode(const decode_options& options);
int run_check(const check_options& options);
int run_dump(const dump_options& options);
int run_build(const build_options& options);
int run_report(const report_options& options);
int run_lot(const lot_options& options);
int run_sample_lot(const sample_lot_options& options);
// `subcommand` is the history subcommand given: list, show, dispose, reference, import or export.
int run_history(const std::string& subcommand, const history_options& options);

// The tool's version, as --version prints it.
extern const char* const kToolVersion;

}  // namespace tavik::otptool
