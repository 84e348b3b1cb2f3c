// SPDX-License-Identifier: Apache-2.0
// The history in one SQLite file: write-ahead logging, so that readers never
// wait for a writer and a writer killed mid-lot leaves the last committed
// state; a busy timeout, so that stations recording at once wait for each
// other's transaction instead of failing; the file opened as a path only
// (no URI names, no symbolic link followed).
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "store.h"

namespace tavik::otptool::history {

namespace {

// How long a writer waits for another's transaction. A lot of a million
// modules commits in a few seconds; a minute leaves room for several.
constexpr int kBusyTimeoutMs = 60'000;

class sqlite_statement {
public:
    sqlite_statement(sqlite3* db, std::string_view sql, const std::string& where) : db_(db), where_(where) {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            fail();
        // Where each of $1, $2, ... stands among the statement's parameters.
        for (int i = 1; i <= sqlite3_bind_parameter_count(stmt_); ++i)
            at_.push_back(sqlite3_bind_parameter_index(stmt_, ("$" + std::to_string(i)).c_str()));
    }
    ~sqlite_statement() { sqlite3_finalize(stmt_); }
    sqlite_statement(const sqlite_statement&) = delete;
    sqlite_statement& operator=(const sqlite_statement&) = delete;

    // The values must stay as they are until the statement has run.
    void bind(std::span<const sql_value> params) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        for (std::size_t i = 0; i < params.size() && i < at_.size(); ++i) {
            const int at = at_[i];
            if (at == 0) continue;  // a parameter the statement does not use
            int rc = SQLITE_OK;
            if (const auto* n = std::get_if<int64_t>(&params[i])) rc = sqlite3_bind_int64(stmt_, at, *n);
            else if (const auto* d = std::get_if<double>(&params[i])) rc = sqlite3_bind_double(stmt_, at, *d);
            else if (const auto* s = std::get_if<std::string>(&params[i]))
                rc = sqlite3_bind_text64(stmt_, at, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
            else if (const auto* b = std::get_if<sql_bytes>(&params[i]))
                // No bytes at all are an empty BLOB, not the null a null pointer binds.
                rc = b->bytes.empty() ? sqlite3_bind_zeroblob(stmt_, at, 0)
                                      : sqlite3_bind_blob64(stmt_, at, b->bytes.data(), b->bytes.size(), SQLITE_STATIC);
            else rc = sqlite3_bind_null(stmt_, at);
            if (rc != SQLITE_OK) fail();
        }
    }

    // The next row, or false when there is none.
    bool step(sql_row* row) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) return false;
        if (rc != SQLITE_ROW) fail();
        if (row) {
            row->clear();
            const int columns = sqlite3_column_count(stmt_);
            for (int c = 0; c < columns; ++c) row->push_back(field(c));
        }
        return true;
    }

private:
    sql_value field(int c) const {
        switch (sqlite3_column_type(stmt_, c)) {
        case SQLITE_INTEGER: return int64_t{sqlite3_column_int64(stmt_, c)};
        case SQLITE_FLOAT: return sqlite3_column_double(stmt_, c);
        case SQLITE_NULL: return std::monostate{};
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
            return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)));
        }
        }
    }
    [[noreturn]] void fail() const { throw store_error{"history: " + where_ + ": " + sqlite3_errmsg(db_)}; }

    sqlite3* db_;
    const std::string& where_;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<int> at_;
};

// Rows inserted kBatch at a time, by one statement of kBatch rows of values:
// SQLite then runs its insert once for all of them (its cursors opened, its
// tables' pages found) rather than once a row. A row added is copied into
// the batch; the batch's own strings and bytes keep their room from one
// batch to the next, so a lot of a million rows makes none after the first.
class sqlite_bulk final : public bulk_insert {
public:
    static constexpr std::size_t kBatch = 256;

    sqlite_bulk(sqlite3* db, const std::string& insert, std::size_t columns, const std::string& where)
        : db_(db), insert_(insert), where_(where), columns_(columns),
          one_(db, insert + " VALUES " + values(0, columns), where), rows_(kBatch * columns), bytes_(kBatch * columns) {}

    void add(std::span<const sql_value> row) override {
        for (std::size_t c = 0; c < columns_; ++c) keep(count_ * columns_ + c, c < row.size() ? row[c] : sql_value{});
        if (++count_ < kBatch) return;
        // Made once a batch is full: the few rows of a lot's own tables never need it.
        if (!many_) many_.emplace(db_, insert_ + " VALUES " + batch_values(columns_), where_);
        many_->bind(rows_);
        many_->step(nullptr);
        count_ = 0;
    }
    void finish() override {
        for (std::size_t r = 0; r < count_; ++r) {
            one_.bind(std::span<const sql_value>(rows_).subspan(r * columns_, columns_));
            one_.step(nullptr);
        }
        count_ = 0;
    }

private:
    // "($k+1, ..., $k+n)"
    static std::string values(std::size_t first, std::size_t n) {
        std::string out = "(";
        for (std::size_t i = 0; i < n; ++i) out += (i ? ", $" : "$") + std::to_string(first + i + 1);
        return out + ")";
    }
    static std::string batch_values(std::size_t n) {
        std::string out;
        for (std::size_t r = 0; r < kBatch; ++r) out += (r ? ", " : "") + values(r * n, n);
        return out;
    }
    void keep(std::size_t at, const sql_value& v) {
        sql_value& slot = rows_[at];
        if (const auto* s = std::get_if<std::string>(&v)) {
            if (auto* kept = std::get_if<std::string>(&slot)) kept->assign(*s);
            else slot = *s;
        } else if (const auto* b = std::get_if<sql_bytes>(&v)) {
            bytes_[at].assign(b->bytes.begin(), b->bytes.end());
            slot = sql_bytes{bytes_[at]};
        } else {
            slot = v;
        }
    }

    sqlite3* db_;
    std::string insert_;
    const std::string& where_;
    std::size_t columns_;
    sqlite_statement one_;
    std::optional<sqlite_statement> many_;
    std::vector<sql_value> rows_;
    std::vector<std::vector<uint8_t>> bytes_;
    std::size_t count_ = 0;
};

class sqlite_store final : public store {
public:
    explicit sqlite_store(const std::string& path) : where_(path) {
        // One thread at a time uses a store (the recorder's, then the one that
        // waits for it): SQLite need not lock the connection at every call.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE |
                          SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw store_error{"history: " + path + ": " + why};
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // A file that is not a database says so here, at its first read.
        // Turning a new file to write-ahead logging takes it whole: recorders
        // starting together on a new store wait for each other here, as the
        // busy timeout has them wait for a transaction.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        for (;;) {
            try {
                // Larger pages for a new store: a lot's module rows fill fewer of them.
                if (query("PRAGMA page_count", {}).at(0).at(0) == sql_value{int64_t{0}})
                    execute("PRAGMA page_size=16384", {});
                if (query("PRAGMA journal_mode=WAL", {}).at(0).at(0) != sql_value{std::string("wal")})
                    throw store_error{"history: " + path + ": cannot keep a write-ahead log beside it"};
                break;
            } catch (const store_error&) {
                if ((sqlite3_errcode(db_) & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() > until) {
                    sqlite3_close(db_);
                    throw;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        execute("PRAGMA cache_size=-65536", {});  // 64 MiB: the module rows' indexes stay in memory
        execute("PRAGMA foreign_keys=ON", {});
        // The log flushed to the disk at each commit: a lot said to be
        // recorded stays so through a power cut. (A writer killed mid-lot
        // leaves frames no commit marks, which readers never take, at any
        // setting.)
        execute("PRAGMA synchronous=FULL", {});
    }
    ~sqlite_store() override { sqlite3_close(db_); }

    std::string_view engine() const override { return "sqlite"; }

    void execute(std::string_view sql, std::span<const sql_value> params) override {
        sqlite_statement s(db_, sql, where_);
        s.bind(params);
        while (s.step(nullptr)) {
        }
    }

    std::vector<sql_row> query(std::string_view sql, std::span<const sql_value> params) override {
        sqlite_statement s(db_, sql, where_);
        s.bind(params);
        std::vector<sql_row> rows;
        sql_row row;
        while (s.step(&row)) rows.push_back(std::move(row));
        return rows;
    }

    void begin() override { execute("BEGIN IMMEDIATE", {}); }
    void commit() override { execute("COMMIT", {}); }
    void rollback() noexcept override {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void lock_schema() override {}

    std::unique_ptr<bulk_insert> bulk(std::string_view table, std::span<const std::string_view> columns) override {
        std::string sql = "INSERT INTO " + std::string(table) + " (";
        for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + std::string(columns[i]);
        return std::make_unique<sqlite_bulk>(db_, sql + ")", columns.size(), where_);
    }

private:
    std::string where_;
    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<store> open_sqlite(const std::string& path) { return std::make_unique<sqlite_store>(path); }

}  // namespace tavik::otptool::history
