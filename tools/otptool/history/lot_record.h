// SPDX-License-Identifier: Apache-2.0
// A judged lot recorded in the history, in one transaction: in the store
// whole, or not at all. What is recorded is what the lot's JSON summary says
// (the counts, the verdict's checks, each value's capability, each
// subgroup's n, mean and standard deviation of every key value, the golden
// points) and, when the lot's modules are at hand, one row per module.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "description.h"
#include "lot_collection.h"
#include "store.h"

namespace tavik::otptool::history {

struct lot_identity {
    std::string name;       // empty: derived from the judging time and the modules
    std::string judged_at;  // ISO 8601 UTC
    std::string tool_version;
    // The module-information bytes (1-based, inclusive) that identify a
    // module, recorded with its row; none: no identity recorded.
    std::optional<std::pair<std::size_t, std::size_t>> identity_bytes;
};

// When the lot is judged: SOURCE_DATE_EPOCH (whole seconds since 1970) when
// set, as reproducible builds fix their dates, else now; ISO 8601 UTC.
// Throws store_error for a SOURCE_DATE_EPOCH that is not such a number.
std::string judging_time();

// A lot name a user gave: 1 to 128 of A-Z a-z 0-9 . _ - + : @, starting with
// a letter or digit. Throws store_error naming what is wrong.
void check_lot_name(const std::string& name);

// A lot being recorded, in the store's one write transaction. The module
// rows need nothing of the summary, so they go in first (`lot --history`
// records them on a thread of its own while the summary is made); the
// summary's figures join them and the transaction commits in finish().
// Destroyed unfinished, nothing of the lot stays in the store.
class lot_recording {
public:
    // Brings the schema up to date, takes the write transaction and records
    // the lot's row (its figures to come) and the module rows, if any.
    // Throws store_error, for a given name already recorded too.
    lot_recording(store& s, const lot_collection* modules, const lot_identity& identity);
    // Records what the summary says and commits; returns the name the lot
    // is recorded under. Throws store_error (nothing of the lot recorded).
    std::string finish(const json& summary);

private:
    store& store_;
    lot_identity identity_;
    bool has_rows_;
    std::optional<transaction> transaction_;
    int64_t lot_ = 0;
};

// Records the lot whose JSON summary is `summary` and whose modules, if
// any, are `modules`; returns the name it was recorded under. Throws
// store_error (nothing of the lot recorded) for a name already in the store.
std::string record_lot(store& s, const json& summary, const lot_collection* modules, const lot_identity& identity);

}  // namespace tavik::otptool::history
