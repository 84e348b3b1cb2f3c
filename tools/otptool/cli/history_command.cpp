// SPDX-License-Identifier: Apache-2.0
// history: the lots recorded by `lot --history`, in an SQLite file or a
// PostgreSQL database: list them, show one, record a disposition, show or
// set the reference set, import earlier summaries and CSVs, export the list,
// follow one key value lot over lot (trend).
// Exit status: 0 done, 2 a usage error or a store that cannot be used.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "commands.h"
#include "description.h"
#include "history_recording.h"
#include "input_error.h"
#include "input_file.h"
#include "lot_collection.h"
#include "lot_csv_reader.h"
#include "lot_record.h"
#include "output_file.h"
#include "process_control/process_control.h"
#include "queries.h"
#include "reference_query.h"
#include "trend.h"
#include "schema.h"

namespace tavik::otptool {

namespace {

namespace h = history;

// Written by length rather than through a format, so a percent sign or a zero byte in a lot's name
// goes out as it is.
void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void print_json(const json& document) {
    // With the replace handler, bytes that are not valid UTF-8 come out as U+FFFD; the default
    // handler would throw and no document would be printed at all.
    print(document.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

json names_json(const std::vector<std::string>& names, const std::string& chosen) {
    return {{"format", h::kHistoryFormat}, {"reference", chosen}, {"lots", names}};
}

std::string names_text(const std::vector<std::string>& names, const std::string& chosen) {
    std::string out = "reference " + chosen + ": " + std::to_string(names.size()) + (names.size() == 1 ? " lot" : " lots");
    out += names.empty() ? "\n" : "\n";
    for (const std::string& n : names) out += "  " + n + "\n";
    return out;
}

// Two modes: with a set name given, the lots are stored under it and only a note on standard error
// follows; otherwise the chosen reference is read and printed.
int reference(h::store& s, const history_options& o) {
    if (!o.set.empty()) {
        h::set_reference(s, o.set, o.lots, history_user(o.by), h::judging_time());
        std::fprintf(stderr, "otptool: reference set %s: %zu lots\n", o.set.c_str(), o.lots.size());
        return 0;
    }
    // Without a name the reference is the newest accepted lots, and the label says so: a last of 5
    // reads "last 5 accepted", which names_text turns into "reference last 5 accepted: 1 lot" when
    // only one is found.
    const std::string chosen = o.reference.empty() ? "last " + std::to_string(o.last) + " accepted" : o.reference;
    const std::vector<std::string> names = o.reference.empty() ? h::last_accepted(s, o.last) : h::reference_set(s, o.reference);
    if (o.json) print_json(names_json(names, chosen));
    else print(names_text(names, chosen));
    return 0;
}

int import(h::store& s, const history_options& o) {
    // An earlier summary's numbers take the checks a baseline's take: whole
    // counts with ok at most images, finite means, deviations of 0 or more.
    read_baseline(o.summary);
    // The file is read again as a whole document, because read_baseline is called for its checks
    // alone and its result is dropped.
    const json summary = parse_description(read_description_text(o.summary), o.summary);
    lot_collection lot;
    // The parts are added in the order given and form one lot.
    for (const std::string& part : o.csvs) read_lot_csv(part, [&](lot_row& row) { lot.add(row); });
    // The time and the tool version are those of the import; neither is taken from the summary.
    const h::lot_identity identity{.name = o.lot, .judged_at = h::judging_time(), .tool_version = kToolVersion};
    // A null lot, rather than an empty one, tells record_lot that there are no module rows. The
    // name it returns is the one reported.
    const std::string name = h::record_lot(s, summary, o.csvs.empty() ? nullptr : &lot, identity);
    std::fprintf(stderr, "otptool: imported lot %s%s\n", name.c_str(),
                 o.csvs.empty() ? " (its summary only: no module rows)" : "");
    return 0;
}

}  // namespace

std::string history_user(const std::string& by) {
    if (!by.empty()) return by;
    // getpwuid returns null for a user id without a passwd entry, as happens in containers; the
    // name then falls back to the number, such as "uid 1000".
    if (const passwd* p = getpwuid(getuid()); p && p->pw_name && *p->pw_name) return p->pw_name;
    return "uid " + std::to_string(getuid());
}

// The name, the time and the serial range are settled on the caller's thread, so a bad one throws
// at once. Opening the store and writing the rows happen on the new thread, and their failure
// surfaces only in finish(). The lot is held by reference: it must outlive the recorder and stay
// unchanged.
history_recorder::history_recorder(const lot_options& options, const lot_collection& lot)
    : where_(options.history),
      identity_{.name = options.lot_name, .judged_at = {}, .tool_version = kToolVersion, .identity_bytes = {}} {
    try {
        // An empty name is allowed and skips the check.
        if (!identity_.name.empty()) h::check_lot_name(identity_.name);
        identity_.judged_at = h::judging_time();
    } catch (const h::store_error& e) {
        throw input_error(e.message + " (nothing of this lot was recorded)");
    }
    if (!options.serial.empty()) {
        const byte_range r = parse_byte_range(options.serial, "--serial");
        identity_.identity_bytes = std::pair{r.first, r.last};
    }
    const auto record_rows = [this, &lot] {
        // An exception leaving a thread's function would end the process, so whatever is thrown is
        // kept for finish() to throw again.
        try {
            store_ = h::open_store(where_);
            recording_.emplace(*store_, &lot, identity_);
        } catch (...) {
            failure_ = std::current_exception();
        }
    };
    try {
        thread_ = std::thread(record_rows);
    } catch (const std::system_error&) {
        record_rows();  // no thread to be had (a process limit): the rows go in first, here
    }
}

// Destroying a std::thread that is still joinable terminates the process, and the thread uses the
// store and the recording, so it is joined before any member goes.
history_recorder::~history_recorder() { wait(); }

void history_recorder::wait() {
    // The test makes a second call harmless, as when the destructor follows finish(), and covers
    // rows recorded without a thread.
    if (thread_.joinable()) thread_.join();
}

std::string history_recorder::finish(const json& summary) {
    // The thread sets store_, recording_ and failure_ without a lock; only after the join may they
    // be read here.
    wait();
    try {
        // Tested before recording_ is used, which is empty if the store could not be opened.
        // Thrown inside the try, a store_error from the thread gets the same wording as one from
        // the commit.
        if (failure_) std::rethrow_exception(failure_);
        return recording_->finish(summary);
    } catch (const h::store_error& e) {
        throw input_error(e.message + " (nothing of this lot was recorded)");
    }
}

phase_two_reference reference_for_lot(const lot_options& options) {
    try {
        // This connection is local and closes on return, so it is not shared with the recorder,
        // which opens its own later.
        const std::unique_ptr<h::store> s = h::open_store(options.history);
        h::prepare_schema(*s);
        const h::reference_choice choice = h::choose_reference(*s, options.against, options.reference_lots);
        return h::phase_two_from(h::recorded_lots(*s), choice);
    } catch (const h::store_error& e) {
        throw input_error("lot --against: " + e.message);
    }
}

int run_history(const std::string& subcommand, const history_options& o) {
    try {
        const std::unique_ptr<h::store> s = h::open_store(o.store);
        // An import goes straight from opening the store to recording, as history_recorder does.
        if (subcommand != "import") h::prepare_schema(*s);
        if (subcommand == "list") {
            const json lots = h::list_lots(*s);
            if (o.json) print_json(lots);
            else print(h::lots_text(lots));
        } else if (subcommand == "show") {
            const json lot = h::show_lot(*s, o.lot);
            if (o.json) print_json(lot);
            else print(h::lot_text(lot));
        } else if (subcommand == "dispose") {
            h::dispose_lot(*s, o.lot, o.disposition, o.reason, history_user(o.by), h::judging_time());
            std::fprintf(stderr, "otptool: lot %s %s\n", o.lot.c_str(), o.disposition == "accept" ? "accepted" : "held");
        } else if (subcommand == "reference") {
            return reference(*s, o);
        } else if (subcommand == "import") {
            return import(*s, o);
        } else if (subcommand == "trend") {
            const json trend = h::value_trend(*s, o.value, o.against, o.last);
            // The page comes in addition to the printed trend, and before it.
            if (!o.output.empty()) write_output(o.output, h::trend_page(trend));
            if (o.json) print_json(trend);
            else print(h::trend_text(trend));
        } else {
            // Reached by any subcommand not matched above: the export, made from the same list
            // that "list" prints.
            const std::string csv = h::lots_csv(h::list_lots(*s));
            if (o.output.empty() || o.output == "-") print(csv);
            else write_output(o.output, csv);
        }
        // Output is buffered, so a full disk may show only at the flush; ferror also catches an
        // earlier write that failed.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw input_error("standard output: cannot write");
        return 0;
    } catch (const h::store_error& e) {
        throw input_error(e.message);
    }
}

}  // namespace tavik::otptool
