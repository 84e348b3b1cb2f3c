// SPDX-License-Identifier: Apache-2.0
#include "schema.h"

#include <memory>
#include <string>

#include "module_bytes.h"

namespace tavik::otptool::history {

namespace {

// Version 1. A lot and what it was judged on: its counts and verdict, the
// summary document as the tool wrote it, the verdict's checks, each value's
// capability, each subgroup's sufficient statistics (n, mean, standard
// deviation) of every key value, the golden points and the module rows
// (their values in the lot's value order, named once in value_names).
constexpr std::string_view kVersion1[] = {
    "CREATE TABLE schema_version (version BIGINT NOT NULL)",
    "CREATE TABLE lots ("
    " id {id},"
    " name TEXT NOT NULL UNIQUE,"
    " judged_at TEXT NOT NULL,"
    " tool_version TEXT NOT NULL,"
    " summary_format TEXT NOT NULL,"
    " images BIGINT NOT NULL,"
    " ok BIGINT NOT NULL,"
    " failed BIGINT NOT NULL,"
    " verdict TEXT NOT NULL,"
    " has_rows BIGINT NOT NULL,"
    " value_names TEXT NOT NULL,"
    " summary TEXT NOT NULL,"
    " disposition TEXT NOT NULL DEFAULT 'pending',"
    " disposed_by TEXT,"
    " disposed_at TEXT,"
    " disposition_reason TEXT)",
    "CREATE TABLE lot_checks ("
    " lot_id BIGINT NOT NULL REFERENCES lots (id),"
    " seq BIGINT NOT NULL,"
    " check_id TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " sentence TEXT NOT NULL,"
    " PRIMARY KEY (lot_id, seq))",
    "CREATE TABLE lot_values ("
    " lot_id BIGINT NOT NULL REFERENCES lots (id),"
    " value TEXT NOT NULL,"
    " n BIGINT,"
    " mean DOUBLE PRECISION,"
    " sigma_within DOUBLE PRECISION,"
    " sigma_overall DOUBLE PRECISION,"
    " lower_limit DOUBLE PRECISION,"
    " upper_limit DOUBLE PRECISION,"
    " cp DOUBLE PRECISION,"
    " cpk DOUBLE PRECISION,"
    " pp DOUBLE PRECISION,"
    " ppk DOUBLE PRECISION,"
    " PRIMARY KEY (lot_id, value))",
    "CREATE TABLE lot_subgroups ("
    " lot_id BIGINT NOT NULL REFERENCES lots (id),"
    " value TEXT NOT NULL,"
    " seq BIGINT NOT NULL,"
    " subgroup TEXT,"
    " n BIGINT NOT NULL,"
    " mean DOUBLE PRECISION,"
    " sd DOUBLE PRECISION,"
    " PRIMARY KEY (lot_id, value, seq))",
    "CREATE TABLE lot_goldens ("
    " lot_id BIGINT NOT NULL REFERENCES lots (id),"
    " golden_set BIGINT NOT NULL,"
    " r_over_g DOUBLE PRECISION,"
    " b_over_g DOUBLE PRECISION,"
    " gr_over_gb DOUBLE PRECISION,"
    " modules BIGINT NOT NULL,"
    " PRIMARY KEY (lot_id, golden_set))",
    "CREATE TABLE modules ("
    " lot_id BIGINT NOT NULL REFERENCES lots (id),"
    " seq BIGINT NOT NULL,"
    " path TEXT NOT NULL,"
    " identity TEXT,"
    " kind TEXT NOT NULL,"
    " otp_status BIGINT,"
    " outcomes TEXT NOT NULL,"
    " sha256 TEXT,"
    " vals TEXT NOT NULL,"
    " PRIMARY KEY (lot_id, seq)){without_rowid}",
    "CREATE INDEX modules_by_path ON modules (path)",
    "CREATE INDEX modules_by_identity ON modules (identity) WHERE identity IS NOT NULL",
    "CREATE TABLE dispositions ("
    " lot_id BIGINT NOT NULL REFERENCES lots (id),"
    " seq BIGINT NOT NULL,"
    " disposition TEXT NOT NULL,"
    " disposed_by TEXT NOT NULL,"
    " disposed_at TEXT NOT NULL,"
    " reason TEXT NOT NULL,"
    " PRIMARY KEY (lot_id, seq))",
    "CREATE TABLE reference_sets ("
    " name TEXT PRIMARY KEY,"
    " chosen_at TEXT NOT NULL,"
    " chosen_by TEXT NOT NULL)",
    "CREATE TABLE reference_lots ("
    " set_name TEXT NOT NULL REFERENCES reference_sets (name),"
    " lot_id BIGINT NOT NULL REFERENCES lots (id),"
    " PRIMARY KEY (set_name, lot_id))",
    "INSERT INTO schema_version (version) VALUES (0)",
};

// Version 2. A module's digest and values as bytes (module_bytes.h): the
// rows move to a table of the new types, converted a slice at a time, and
// take the old table's name and indexes.
constexpr std::string_view kVersion2Before[] = {
    "CREATE TABLE modules_v2 ("
    " lot_id BIGINT NOT NULL REFERENCES lots (id),"
    " seq BIGINT NOT NULL,"
    " path TEXT NOT NULL,"
    " identity TEXT,"
    " kind TEXT NOT NULL,"
    " otp_status BIGINT,"
    " outcomes TEXT NOT NULL,"
    " sha256 {bytes},"
    " vals {bytes} NOT NULL,"
    " PRIMARY KEY (lot_id, seq)){without_rowid}",
};
// The old table goes first: its name must be free for the rename, and dropping it also drops its
// indexes, whose names are then used again.
constexpr std::string_view kVersion2After[] = {
    "DROP TABLE modules",
    "ALTER TABLE modules_v2 RENAME TO modules",
    "CREATE INDEX modules_by_path ON modules (path)",
    "CREATE INDEX modules_by_identity ON modules (identity) WHERE identity IS NOT NULL",
};

// Rows converted at a time: a store of many lots is never read whole.
constexpr int64_t kSlice = 4096;

// Copies `modules` into modules_v2 slice by slice, each slice starting after the last key of the
// one before. It needs modules_v2 already made and `modules` not yet dropped, so it runs between
// the two statement lists. A throw leaves the undoing to the transaction in prepare_schema.
void modules_as_bytes(store& s) {
    // The same order as the SELECT and as row[] below; a column moved in one must move in all
    // three.
    const std::string_view columns[] = {"lot_id", "seq", "path", "identity", "kind",
                                        "otp_status", "outcomes", "sha256", "vals"};
    // The last key read, then the slice size. (-1, -1) sorts before every key with a lot_id of 0
    // or more. 10,000 rows come as 4096, 4096 and 1808, then an empty slice ends the loop.
    sql_value after[] = {int64_t{-1}, int64_t{-1}, int64_t{kSlice}};
    for (;;) {
        // The pair is compared as a whole: after (3, 500) come (3, 501) and also (4, 0). It is the
        // table's primary key, so no row is read twice or passed over between slices.
        const std::vector<sql_row> rows = s.query(
            "SELECT lot_id, seq, path, identity, kind, otp_status, outcomes, sha256, vals FROM modules "
            "WHERE (lot_id, seq) > ($1, $2) ORDER BY lot_id, seq LIMIT $3",
            after);
        if (rows.empty()) return;
        const std::unique_ptr<bulk_insert> moved = s.bulk("modules_v2", columns);
        // Reused for every row. row[] points into them without a copy, so they must stay unchanged
        // until add() has taken the row.
        std::vector<uint8_t> digest, values;
        for (const sql_row& r : rows) {
            digest.clear();
            values.clear();
            // A null digest skips the conversion and is written as null again, not as empty bytes.
            if (!is_null(r.at(7)) && !bytes_from_hex(text_of(r[7]), digest))
                throw store_error{"history: a module row's sha256 is not hex: the store cannot be brought to version 2"};
            if (!values_from_text(text_of(r.at(8)), values))
                throw store_error{"history: a module row's values are not numbers: the store cannot be brought to "
                                  "version 2"};
            const sql_value row[] = {r[0], r[1], r[2], r[3], r[4], r[5], r[6],
                                     is_null(r[7]) ? sql_value{} : sql_value{sql_bytes{digest}},
                                     sql_bytes{values}};
            moved->add(row);
        }
        // Rows may still wait in the batch: of a last slice of 1808, SQLite's batches of 256 leave
        // 16 for finish(). It also has to come before the next query, as a PostgreSQL connection
        // takes no other statement while a COPY is open.
        moved->finish();
        after[0] = rows.back()[0];
        after[1] = rows.back()[1];
    }
}

// The position is the version: entry 0 leads from 0 to 1, entry 1 from 1 to 2. A new migration
// goes at the end, since stores already record these numbers.
const migration kMigrations[] = {
    {{std::begin(kVersion1), std::end(kVersion1)}},
    {{std::begin(kVersion2Before), std::end(kVersion2Before)},
     modules_as_bytes,
     {std::begin(kVersion2After), std::end(kVersion2After)}},
};

// Any engine other than "sqlite" gets PostgreSQL's spelling. A placeholder not listed here is left
// in the statement as it stands.
std::string for_engine(std::string_view statement, std::string_view engine) {
    std::string s(statement);
    const bool sqlite = engine == "sqlite";
    // The search resumes after the text just put in, so a replacement is not searched again.
    const auto put = [&s](std::string_view name, std::string_view as) {
        for (std::size_t at = s.find(name); at != std::string::npos; at = s.find(name, at + as.size()))
            s.replace(at, name.size(), as);
    };
    // In SQLite, exactly INTEGER PRIMARY KEY makes the column the rowid, which is numbered by
    // itself; BIGINT there would not be.
    put("{id}", sqlite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    // SQLite keeps such a table in its key's order, with no second index.
    put("{without_rowid}", sqlite ? " WITHOUT ROWID" : "");
    put("{bytes}", sqlite ? "BLOB" : "BYTEA");
    return s;
}

// The store's version: 0 when it has no tables at all.
int stored_version(store& s) {
    // Looked up in the catalogue, because selecting from a missing table is an error, and in
    // PostgreSQL an error spoils the open transaction.
    const bool has_version =
        s.engine() == "sqlite"
            ? !s.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'").empty()
            : !s.query("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND "
                       "table_name = 'schema_version'")
                   .empty();
    if (!has_version) {
        // Without a version table only an empty store is taken as new, so the history's tables are
        // not created among another program's. In SQLite an index or a view counts as content too.
        const bool empty = s.engine() == "sqlite"
                               ? s.query("SELECT 1 FROM sqlite_master").empty()
                               : s.query("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema()")
                                     .empty();
        if (!empty) throw store_error{"history: the store holds tables of something else than a lot history"};
        return 0;
    }
    const std::vector<sql_row> rows = s.query("SELECT version FROM schema_version");
    if (rows.size() != 1 || rows[0].size() != 1)
        throw store_error{"history: the store's schema version is not one number"};
    return static_cast<int>(integer_of(rows[0][0]));
}

}  // namespace

std::span<const migration> schema_migrations() { return kMigrations; }

int prepare_schema(store& s, std::span<const migration> migrations) {
    const int latest = static_cast<int>(migrations.size());
    transaction t(s);
    // Locked before the version is read. Of two processes opening a new store, the second waits,
    // then finds the latest version and has nothing to migrate.
    s.lock_schema();
    const int found = stored_version(s);
    if (found > latest)
        throw store_error{"history: the store is at schema version " + std::to_string(found) +
                          ", newer than this otptool's " + std::to_string(latest) + ": use a newer otptool"};
    if (found == latest) {
        t.commit();
        return found;
    }
    // A store at version 1 with two migrations runs only entry 1; a new store runs both.
    for (int v = found; v < latest; ++v) {
        const migration& m = migrations[static_cast<std::size_t>(v)];
        for (const std::string_view statement : m.statements) s.execute(for_engine(statement, s.engine()));
        if (m.convert) m.convert(s);
        for (const std::string_view statement : m.then) s.execute(for_engine(statement, s.engine()));
    }
    // Written once, after the last migration, into the row that version 1 inserts. Until then the
    // store still says its old version.
    const sql_value version = int64_t{latest};
    s.execute("UPDATE schema_version SET version = $1", {&version, 1});
    // Both engines roll back table changes too, so a failure before this commit leaves the store
    // as it was found.
    t.commit();
    return found;
}

}  // namespace tavik::otptool::history
