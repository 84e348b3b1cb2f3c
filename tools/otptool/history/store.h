// SPDX-License-Identifier: Apache-2.0
// The lot history's store: one SQL database, either an SQLite file (the
// embedded default) or a PostgreSQL database named by a libpq URI (the
// shared store of a factory). The same statements run on both: values are
// always bound parameters, written $1, $2, ... in the order they first
// appear, and the column types are those both engines read alike (integer,
// double precision, text, bytes: SQLite's BLOB, PostgreSQL's BYTEA).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavik::otptool::history {

// Bytes bound as a parameter where they lie, without a copy: they must stay
// as they are until the statement has run. A result field never holds them.
struct sql_bytes {
    std::span<const uint8_t> bytes;
    friend bool operator==(const sql_bytes& a, const sql_bytes& b) {
        return std::equal(a.bytes.begin(), a.bytes.end(), b.bytes.begin(), b.bytes.end());
    }
};

// A bound parameter or a result field: null, an integer, a double, a text
// or (a parameter only) bytes.
using sql_value = std::variant<std::monostate, int64_t, double, std::string, sql_bytes>;
using sql_row = std::vector<sql_value>;

// A store that cannot be opened or used: the one line that says why.
struct store_error {
    std::string message;
};

// Rows added to one table in one go, inside the store's open transaction:
// SQLite inserts them a batch of rows to a statement, PostgreSQL streams
// them with COPY. A row holds one value for each column; it may wait in
// the batch or the stream until finish().
class bulk_insert {
public:
    virtual ~bulk_insert() = default;
    virtual void add(std::span<const sql_value> row) = 0;
    virtual void finish() = 0;
};

class store {
public:
    virtual ~store() = default;
    // "sqlite" or "postgresql".
    virtual std::string_view engine() const = 0;
    virtual void execute(std::string_view sql, std::span<const sql_value> params = {}) = 0;
    virtual std::vector<sql_row> query(std::string_view sql, std::span<const sql_value> params = {}) = 0;
    // One writing transaction; SQLite takes its write lock at once, waiting
    // for other writers up to its busy timeout.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    virtual std::unique_ptr<bulk_insert> bulk(std::string_view table, std::span<const std::string_view> columns) = 0;
    // The lock that serialises the schema's creation and migration between
    // processes, taken inside the open transaction (SQLite's write lock is
    // that already).
    virtual void lock_schema() = 0;
};

// Whether `where` names a PostgreSQL database (a postgresql:// or
// postgres:// URI) rather than an SQLite file.
bool is_postgresql_uri(std::string_view where);

// The store at `where`, opened for reading and writing; an SQLite file is
// made when missing. Throws store_error.
std::unique_ptr<store> open_sqlite(const std::string& path);
std::unique_ptr<store> open_postgresql(const std::string& uri);
std::unique_ptr<store> open_store(const std::string& where);

// A result field as what it holds; store_error when it holds another kind.
int64_t integer_of(const sql_value& v);
double real_of(const sql_value& v);
std::string text_of(const sql_value& v);
bool is_null(const sql_value& v);

// An RAII transaction: rolled back unless committed.
class transaction {
public:
    explicit transaction(store& s) : store_(s) { store_.begin(); }
    ~transaction() {
        if (!done_) store_.rollback();
    }
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;
    void commit() {
        store_.commit();
        done_ = true;
    }

private:
    store& store_;
    bool done_ = false;
};

}  // namespace tavik::otptool::history
