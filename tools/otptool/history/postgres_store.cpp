// SPDX-License-Identifier: Apache-2.0
// The history in a PostgreSQL database, through libpq: the connection named
// by a URI whose password, if any, comes from libpq's password file or its
// environment (a password in the URI itself is refused: it would stand in
// the shell's history and in every process listing). Values travel as bound
// parameters in text form, doubles in their shortest exact text; the
// module rows of a lot travel by COPY. Bytes travel as BYTEA's hex text:
// \x, then two hex digits a byte.
#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "store.h"

namespace tavik::otptool::history {

namespace {

// Result column types (pg_type's object ids, fixed by PostgreSQL).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701;

// The lock that serialises schema changes between recorders.
constexpr long long kSchemaLock = 0x7A71'0001;

// to_chars without a precision writes the fewest digits that read back as the same double, 0.1 as
// "0.1". No double needs more than 24 characters this way, so 32 suffice.
std::string shortest(double v) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, error == std::errc() ? end : buffer);
}

// No bytes at all give \x alone, which PostgreSQL reads as an empty BYTEA and not as null.
std::string bytea_text(const sql_bytes& b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "\\x";
    out.reserve(2 + 2 * b.bytes.size());
    for (const uint8_t byte : b.bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

// Parsing is left to libpq so that a password is found wherever the URI may hold one, before the @
// or as a query option. PQconninfoParse fills in only what the string itself gives, so a
// PGPASSWORD in the environment does not trip this check.
void refuse_password(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (!options) {
        const std::string why = error ? error : "out of memory";
        PQfreemem(error);
        throw store_error{"history: not a connection URI libpq takes: " + why.substr(0, why.find('\n'))};
    }
    bool has_password = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) has_password = true;
    // Freed before the throw below, which would otherwise leak the options.
    PQconninfoFree(options);
    if (has_password)
        throw store_error{"history: the connection URI holds a password: leave it out and give it in libpq's password "
                          "file (~/.pgpass, or the file PGPASSFILE names) or in PGPASSWORD"};
}

// Owns one result and clears it once. A moved-from object holds null, which PQclear accepts.
class pg_result {
public:
    explicit pg_result(PGresult* r) : r_(r) {}
    ~pg_result() { PQclear(r_); }
    pg_result(pg_result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    pg_result(const pg_result&) = delete;
    pg_result& operator=(const pg_result&) = delete;
    PGresult* get() const { return r_; }

private:
    PGresult* r_;
};

// The column's type, not the text, picks the alternative: "12" from an INT8 column becomes an
// int64_t, from a TEXT column a string. A type without a case of its own comes back as its text.
sql_value field(PGresult* r, int row, int column) {
    if (PQgetisnull(r, row, column)) return std::monostate{};
    const char* text = PQgetvalue(r, row, column);
    const std::size_t size = static_cast<std::size_t>(PQgetlength(r, row, column));
    switch (PQftype(r, column)) {
    case kBool: return int64_t{text[0] == 't' ? 1 : 0};
    case kInt2:
    case kInt4:
    case kInt8: {
        int64_t v = 0;
        std::from_chars(text, text + size, v);
        return v;
    }
    case kFloat4:
    case kFloat8: {
        double v = 0;
        const auto [end, error] = std::from_chars(text, text + size, v);
        if (error != std::errc()) v = std::strcmp(text, "-Infinity") == 0 ? -HUGE_VAL : std::strcmp(text, "Infinity") == 0 ? HUGE_VAL : NAN;
        return v;
    }
    default: return std::string(text, size);
    }
}

// COPY's text format: tab between fields, \N for null, backslash escapes.
void copy_field(std::string& line, const sql_value& v) {
    if (std::holds_alternative<std::monostate>(v)) {
        line += "\\N";
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
        line += std::to_string(*n);
    } else if (const auto* d = std::get_if<double>(&v)) {
        line += shortest(*d);
    } else if (const auto* b = std::get_if<sql_bytes>(&v)) {
        line += '\\';  // COPY's escape of the backslash that starts BYTEA's text
        line += bytea_text(*b);
    } else {
        // An unescaped tab would start a new field and an unescaped newline a new row. Doubling
        // the backslash also keeps a string that reads \N apart from null.
        for (const char c : std::get<std::string>(v)) switch (c) {
            case '\\': line += "\\\\"; break;
            case '\t': line += "\\t"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            default: line += c;
            }
    }
}

class pg_store;

// One COPY running on the store's own connection, which takes no other statement until the COPY
// has ended. The connection and `where_` are borrowed, so the store must outlive this object.
class pg_bulk final : public bulk_insert {
public:
    pg_bulk(PGconn* db, const std::string& where, const std::string& sql);
    ~pg_bulk() override;
    void add(std::span<const sql_value> row) override;
    void finish() override;

private:
    void send();
    [[noreturn]] void fail() const { throw store_error{"history: " + where_ + ": " + PQerrorMessage(db_)}; }
    PGconn* db_;
    const std::string& where_;
    std::string buffer_;
    // True until finish() begins to end the COPY; it tells the destructor whether there is still
    // one to abandon.
    bool open_ = true;
};

class pg_store final : public store {
public:
    // `where_` is set first because fail() puts it in its messages, and the password check comes
    // before any connection is tried.
    explicit pg_store(const std::string& uri) : where_(shown_uri(uri)) {
        refuse_password(uri);
        db_ = PQconnectdb(uri.c_str());
        if (PQstatus(db_) != CONNECTION_OK) fail();
        // The shortest text that reads back as the same double.
        execute("SET extra_float_digits = 1", {});
        // Keeps notices from the server away; libpq would print them on stderr by default.
        execute("SET client_min_messages = warning", {});
    }
    ~pg_store() override { PQfinish(db_); }

    std::string_view engine() const override { return "postgresql"; }

    void execute(std::string_view sql, std::span<const sql_value> params) override { run(sql, params); }

    std::vector<sql_row> query(std::string_view sql, std::span<const sql_value> params) override {
        const pg_result r = run(sql, params);
        std::vector<sql_row> rows(static_cast<std::size_t>(PQntuples(r.get())));
        for (int i = 0; i < PQntuples(r.get()); ++i)
            for (int c = 0; c < PQnfields(r.get()); ++c) rows[static_cast<std::size_t>(i)].push_back(field(r.get(), i, c));
        return rows;
    }

    void begin() override { execute("BEGIN", {}); }
    void commit() override { execute("COMMIT", {}); }
    void rollback() noexcept override {
        // Outside a transaction there is nothing to undo, and the server would only warn. After a
        // failed statement the status is not idle, so the ROLLBACK is sent; its result is dropped
        // because this function may not throw.
        if (PQtransactionStatus(db_) != PQTRANS_IDLE) PQclear(PQexec(db_, "ROLLBACK"));
    }
    void lock_schema() override {
        const sql_value key = int64_t{kSchemaLock};
        // The lock is held until the transaction ends and has no unlock of its own, so this
        // belongs after begin(): in a lone statement it would be released at once. A second
        // recorder waits here.
        execute("SELECT pg_advisory_xact_lock($1::bigint)", {&key, 1});
    }

    std::unique_ptr<bulk_insert> bulk(std::string_view table, std::span<const std::string_view> columns) override {
        // Names cannot be bound as parameters, so table and columns go into the statement as they
        // are: table t with columns a and b gives "COPY t (a, b) FROM STDIN".
        std::string sql = "COPY " + std::string(table) + " (";
        for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + std::string(columns[i]);
        return std::make_unique<pg_bulk>(db_, where_, sql + ") FROM STDIN");
    }

private:
    // The URI as shown in messages: up to its query, which may hold options.
    static std::string shown_uri(const std::string& uri) { return uri.substr(0, uri.find('?')); }

    // No parameter types are passed, so the server infers each from its place in the statement;
    // where it must be a certain type, the SQL casts it, as lock_schema() does. The last 0 asks
    // for results as text, the form field() reads.
    pg_result run(std::string_view sql, std::span<const sql_value> params) {
        // Sized once and never grown, since `values` points into these strings until the call
        // returns.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            const sql_value& p = params[i];
            // The pointer stays null, which libpq sends as SQL NULL; an empty string has a pointer
            // and stays an empty string.
            if (std::holds_alternative<std::monostate>(p)) continue;
            if (const auto* n = std::get_if<int64_t>(&p)) texts[i] = std::to_string(*n);
            else if (const auto* d = std::get_if<double>(&p)) texts[i] = shortest(*d);
            else if (const auto* b = std::get_if<sql_bytes>(&p)) texts[i] = bytea_text(*b);
            else texts[i] = std::get<std::string>(p);
            values[i] = texts[i].c_str();
        }
        const std::string statement(sql);
        pg_result r(PQexecParams(db_, statement.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0));
        const ExecStatusType status = PQresultStatus(r.get());
        // A statement without rows ends in COMMAND_OK, a query in TUPLES_OK even when it finds no
        // row.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail();
        return r;
    }
    [[noreturn]] void fail() const {
        std::string why = PQerrorMessage(db_);
        while (!why.empty() && why.back() == '\n') why.pop_back();
        throw store_error{"history: " + where_ + ": " + why.substr(0, why.find('\n'))};
    }

    std::string where_;
    PGconn* db_ = nullptr;
};

pg_bulk::pg_bulk(PGconn* db, const std::string& where, const std::string& sql) : db_(db), where_(where) {
    const pg_result r(PQexec(db_, sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COPY_IN) fail();
}

// Ending with an error message makes the server fail the COPY and drop its rows. The results must
// then be read up to the null, or the connection would refuse the next command, the ROLLBACK
// included.
pg_bulk::~pg_bulk() {
    if (open_) PQputCopyEnd(db_, "abandoned");
    if (open_)
        while (PGresult* r = PQgetResult(db_)) PQclear(r);
}

void pg_bulk::add(std::span<const sql_value> row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) buffer_ += '\t';
        copy_field(buffer_, row[i]);
    }
    buffer_ += '\n';
    // Rows are gathered to 64 KiB before they are sent, which saves a libpq call per row. The size
    // is tested after a whole row, so the buffer can run over by part of one.
    if (buffer_.size() >= (std::size_t{1} << 16)) send();
}

void pg_bulk::send() {
    if (!buffer_.empty() && PQputCopyData(db_, buffer_.data(), static_cast<int>(buffer_.size())) != 1) fail();
    buffer_.clear();
}

void pg_bulk::finish() {
    send();
    // Cleared before the COPY is ended, so that a throw below does not make the destructor end it
    // a second time.
    open_ = false;
    if (PQputCopyEnd(db_, nullptr) != 1) fail();
    bool failed = false;
    // The server's verdict on the rows arrives only here: a value it cannot read or a broken
    // constraint may pass add() unnoticed. All results are read before failing, to leave the
    // connection ready for a rollback.
    while (PGresult* r = PQgetResult(db_)) {
        failed = failed || PQresultStatus(r) != PGRES_COMMAND_OK;
        PQclear(r);
    }
    if (failed) fail();
}

}  // namespace

std::unique_ptr<store> open_postgresql(const std::string& uri) { return std::make_unique<pg_store>(uri); }

}  // namespace tavik::otptool::history
