// SPDX-License-Identifier: Apache-2.0
#include "lot_record.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <span>

#include "lot_values.h"
#include "module_bytes.h"
#include "schema.h"
#include "summary_keys.h"

namespace tavik::otptool::history {

namespace {

// Records one judged lot in the history store, as a row in lots and rows in the tables that carry
// its id. The lot_recording constructor opens a transaction, inserts the lot's row with blank
// figures and writes the module rows; finish() then fills the figures from the summary, adds
// checks, capability, subgroups and goldens, and commits. An exception on the way skips the
// commit. A lot without a given name stands under a random one until finish() derives its name
// from the summary. Optional members of the summary become nulls, while a missing count, format or
// verdict throws store_error.
std::string hex(const uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// A member of the summary as a bound value: null when absent or not a number.
sql_value number_at(const json& o, const char* key) {
    // find on a json that is not an object gives end(), so a malformed list entry yields nulls and
    // does not throw.
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::monostate{};
    // Tested before the general case so that whole numbers are bound as integers and not as
    // doubles.
    if (it->is_number_integer()) return int64_t{it->get<int64_t>()};
    return it->get<double>();
}

sql_value text_at(const json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::monostate{};
    return it->get<std::string>();
}

// Unlike number_at, this refuses the summary when the count is missing. is_number_unsigned also
// turns away -1 and 12.0, as well as a count that was put into the json from a signed C++ integer.
int64_t count_at(const json& summary, const char* key) {
    const json* counts = summary.contains(summary_key::counts) ? &summary[summary_key::counts] : nullptr;
    if (!counts || !counts->is_object() || !counts->contains(key) || !(*counts)[key].is_number_unsigned())
        throw store_error{"history: the lot summary has no whole count counts." + std::string(key)};
    return (*counts)[key].get<int64_t>();
}

// Gives a shared null for a missing member, so calls can be nested down a path without a test at
// each level. The result refers into `o`, which must outlive it.
const json& member(const json& o, const char* key) {
    static const json kNone;
    if (!o.is_object()) return kNone;
    const auto it = o.find(key);
    return it == o.end() ? kNone : *it;
}

// The verdict's checks: structured ones where the summary has them, else
// each reason as a check of its own, its outcome read from the verdict.
void record_checks(store& s, int64_t lot, const json& summary) {
    const json& verdict = member(summary, summary_key::verdict);
    std::unique_ptr<bulk_insert> rows;
    const std::string_view columns[] = {"lot_id", "seq", "check_id", "outcome", "sentence"};
    // Opened before it is known whether there are checks or reasons, so finish() below runs even
    // for no rows.
    rows = s.bulk("lot_checks", columns);
    int64_t seq = 0;
    const json& checks = member(verdict, summary_key::checks);
    // An empty array still counts as structured checks: the reasons are then not looked at.
    if (checks.is_array()) {
        for (const json& c : checks) {
            const sql_value row[] = {lot, seq++, text_at(c, summary_key::id), text_at(c, summary_key::outcome),
                                     text_at(c, summary_key::sentence)};
            rows->add(row);
        }
    } else if (const json& reasons = member(verdict, summary_key::reasons); reasons.is_array()) {
        for (const json& r : reasons) {
            // Skipped before seq++ is reached, so the numbers of the recorded reasons have no
            // gaps.
            if (!r.is_string()) continue;
            // A summary of before the structured checks: its reasons, each
            // noted without an outcome of its own.
            const sql_value row[] = {lot, seq++, std::string("reason"), std::string("noted"), r.get<std::string>()};
            rows->add(row);
        }
    }
    rows->finish();
}

// One row per value in the summary's capability list. A figure the summary lacks is stored as
// null, and without the list no bulk insert is opened.
void record_capability(store& s, int64_t lot, const json& summary) {
    const json& values = member(member(member(summary, summary_key::process), summary_key::capability), summary_key::values);
    if (!values.is_array()) return;
    const std::string_view columns[] = {"lot_id", "value", "n", "mean", "sigma_within", "sigma_overall",
                                        "lower_limit", "upper_limit", "cp", "cpk", "pp", "ppk"};
    const std::unique_ptr<bulk_insert> rows = s.bulk("lot_values", columns);
    for (const json& v : values) {
        // Bound by position: the order must match `columns` above.
        const sql_value row[] = {lot,
                                 text_at(v, summary_key::value),
                                 number_at(v, summary_key::n),
                                 number_at(v, summary_key::mean),
                                 number_at(v, summary_key::sigma_within),
                                 number_at(v, summary_key::sigma_overall),
                                 number_at(v, summary_key::lower_limit),
                                 number_at(v, summary_key::upper_limit),
                                 number_at(v, summary_key::cp),
                                 number_at(v, summary_key::cpk),
                                 number_at(v, summary_key::pp),
                                 number_at(v, summary_key::ppk)};
        rows->add(row);
    }
    rows->finish();
}

// Each key value's subgroups: n, mean and standard deviation, labelled
// with the subgroup list's labels where the two lists agree.
void record_subgroups(store& s, int64_t lot, const json& summary) {
    const json& process = member(summary, summary_key::process);
    const json& trends = member(process, summary_key::trends);
    if (!trends.is_array()) return;
    const json& labels = member(member(process, summary_key::subgroups), summary_key::list);
    const std::string_view columns[] = {"lot_id", "value", "seq", "subgroup", "n", "mean", "sd"};
    const std::unique_ptr<bulk_insert> rows = s.bulk("lot_subgroups", columns);
    for (const json& t : trends) {
        const json& subgroups = member(t, summary_key::subgroups);
        if (!subgroups.is_array()) continue;
        // With lists of different length, say 30 labels for 29 subgroups, position no longer tells
        // which label belongs where, so the rows of this value get null labels.
        const bool labelled = labels.is_array() && labels.size() == subgroups.size();
        for (std::size_t i = 0; i < subgroups.size(); ++i) {
            const json& g = subgroups[i];
            const sql_value row[] = {lot,
                                     text_at(t, summary_key::value),
                                     static_cast<int64_t>(i),
                                     labelled ? text_at(labels[i], summary_key::label) : sql_value{},
                                     number_at(g, summary_key::n),
                                     number_at(g, summary_key::mean),
                                     number_at(g, summary_key::sd)};
            rows->add(row);
        }
    }
    rows->finish();
}

// One row per golden set the summary lists; the column "modules" takes the set's "count" member. A
// summary without goldens adds no rows.
void record_goldens(store& s, int64_t lot, const json& summary) {
    const json& goldens = member(summary, summary_key::goldens);
    if (!goldens.is_array()) return;
    const std::string_view columns[] = {"lot_id", "golden_set", "r_over_g", "b_over_g", "gr_over_gb", "modules"};
    const std::unique_ptr<bulk_insert> rows = s.bulk("lot_goldens", columns);
    for (const json& g : goldens) {
        const sql_value row[] = {lot,
                                 number_at(g, summary_key::set),
                                 number_at(g, summary_key::r_over_g),
                                 number_at(g, summary_key::b_over_g),
                                 number_at(g, summary_key::gr_over_gb),
                                 number_at(g, summary_key::count)};
        rows->add(row);
    }
    rows->finish();
}

// The module rows: 9 fields each, refilled in place row after row, so that
// a lot of a million modules makes no string per field; the digest is
// bound where the lot holds it.
class module_row {
public:
    module_row() {
        for (const std::size_t i : {kPath, kKind, kOutcomes}) fields_[i] = std::string();
        // Bound once: fill() rewrites the bytes of values_ in place and does not touch this field
        // again.
        fields_[kValues] = sql_bytes{values_};
    }
    // A copy's value field would still be bound to the first object's array.
    module_row(const module_row&) = delete;
    module_row& operator=(const module_row&) = delete;

    // The returned span shows this object's own fields, which the next call overwrites, so a row
    // must be handed on before the next is filled.
    std::span<const sql_value> fill(int64_t lot, std::size_t seq, const lot_collection& modules,
                                    const lot_identity& identity) {
        const module_summary& m = modules[seq];
        fields_[kLot] = lot;
        fields_[kSeq] = static_cast<int64_t>(seq);
        text(kPath) = modules.path(seq);
        // The identity needs both a byte range for the lot and module info in this image;
        // otherwise it is null.
        if (identity.identity_bytes && m.has_module_info) {
            const auto [first, last] = *identity.identity_bytes;
            // `first` and `last` count from 1 and both are included: 3 to 6 starts at data() + 2
            // and takes 4 bytes, giving 8 hex digits.
            put_hex(m.module_info.data() + first - 1, last - first + 1, kIdentity);
        } else {
            fields_[kIdentity] = std::monostate{};
        }
        // Assigning into the string already in the field reuses its memory from row to row.
        text(kKind).assign(kind_name(m.kind));
        fields_[kStatus] = m.otp_status == kNoStatus ? sql_value{} : sql_value{int64_t{m.otp_status}};
        std::string& outcomes = text(kOutcomes);
        outcomes.clear();
        // Outcome names are joined by commas in section order, so the position in the list tells
        // the section.
        for (std::size_t i = 0; i < m.sections.size(); ++i) {
            if (i) outcomes += ',';
            outcomes += outcome_name(m.sections[i]);
        }
        fields_[kSha256] = m.has_sha256 ? sql_value{sql_bytes{m.sha256}} : sql_value{};
        // Value v fills the kBytesPerValue bytes that start at v * kBytesPerValue. value_names()
        // lists the columns by the same index, which lets a reader of the blob find each value.
        for (std::size_t v = 0; v < kValueCount; ++v) put_value(m.values[v], values_.data() + v * kBytesPerValue);
        return fields_;
    }

private:
    // The order is that of the columns in record_modules, because rows are bound by position.
    // kFields comes last and so counts the others.
    enum : std::size_t { kLot, kSeq, kPath, kIdentity, kKind, kStatus, kOutcomes, kSha256, kValues, kFields };

    // Puts a string back where an earlier row left a null, as for the identity, and otherwise
    // keeps the one there with its memory.
    std::string& text(std::size_t i) {
        if (!std::holds_alternative<std::string>(fields_[i])) fields_[i] = std::string();
        return std::get<std::string>(fields_[i]);
    }
    void put_hex(const uint8_t* bytes, std::size_t count, std::size_t i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string& out = text(i);
        // Sized up front and then written by index: byte k fills characters 2k and 2k + 1, so 0x5a
        // becomes "5a".
        out.resize(2 * count);
        for (std::size_t k = 0; k < count; ++k) {
            out[2 * k] = kDigits[bytes[k] >> 4];
            out[2 * k + 1] = kDigits[bytes[k] & 15];
        }
    }

    std::array<uint8_t, kValueCount * kBytesPerValue> values_{};
    sql_value fields_[kFields];
};

void record_modules(store& s, int64_t lot, const lot_collection& modules, const lot_identity& identity) {
    const std::string_view columns[] = {"lot_id", "seq", "path", "identity", "kind",
                                        "otp_status", "outcomes", "sha256", "vals"};
    const std::unique_ptr<bulk_insert> rows = s.bulk("modules", columns);
    module_row row;
    for (std::size_t i = 0; i < modules.size(); ++i) rows->add(row.fill(lot, i, modules, identity));
    rows->finish();
}

// The name a lot without a given one stands under until its summary names
// it: random, so that recorders at once on a shared store never wait for
// each other's uncommitted row. Nobody sees it: it is replaced before the
// transaction commits.
std::string placeholder_name() {
    // Sixteen bytes give 32 hex digits after the prefix; the cast keeps the low 8 bits of each
    // draw.
    std::random_device random;
    uint8_t bytes[16];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return "recording-" + hex(bytes, sizeof bytes);
}

// "lot-" + the judging time + the first 8 hex digits of the SHA-256 of the
// summary as recorded: two lots judged in the same second differ by it.
std::string derived_name(const std::string& judged_at, const std::string& summary_text) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(summary_text.data(), summary_text.size(), digest, &size, EVP_sha256(), nullptr);
    std::string compact;
    // Dropping '-' and ':' turns 1970-01-01T00:00:00Z into 19700101T000000Z. With the prefix, a
    // dash and 8 digits the name is 29 characters long.
    for (const char c : judged_at)
        if (c != '-' && c != ':') compact += c;
    return "lot-" + compact + "-" + hex(digest, 4);
}

// Stored with the lot, so that its packed values can be told apart by the names in force when it
// was recorded.
std::string value_names() {
    std::string out;
    for (std::size_t v = 0; v < kValueCount; ++v) out += (v ? "," : "") + std::string(kValueColumns[v].name);
    return out;
}

}  // namespace

std::string judging_time() {
    std::time_t when = std::time(nullptr);
    // The variable replaces the clock, so that a repeated run can carry the same time. A value
    // that does not parse is an error and does not fall back to the clock.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        const std::string_view text(epoch);
        long long seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // from_chars stops at the first character it cannot use, so the end is compared too: "12x"
        // is refused. The upper bound keeps the year at four digits, as the format expects.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
            seconds > 253402300799)  // 9999-12-31T23:59:59Z
            throw store_error{"history: SOURCE_DATE_EPOCH '" + std::string(text.substr(0, 40)) +
                              "' is not whole seconds since 1970"};
        when = static_cast<std::time_t>(seconds);
    }
    std::tm utc{};
    gmtime_r(&when, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

void check_lot_name(const std::string& name) {
    // Ranges spelled out, since isalnum would depend on the locale.
    const auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // The empty test comes first, so name[0] is read only when there is a character.
    bool ok = !name.empty() && name.size() <= 128 && alnum(name[0]);
    for (const char c : name) ok = ok && (alnum(c) || std::string_view("._-+:@").find(c) != std::string_view::npos);
    if (!ok)
        throw store_error{"history: a lot name is 1 to 128 of A-Z a-z 0-9 . _ - + : @, starting with a letter or a digit"};
}

lot_recording::lot_recording(store& s, const lot_collection* modules, const lot_identity& identity)
    : store_(s), identity_(identity), has_rows_(modules != nullptr) {
    // A bad name is refused before the schema or a transaction is touched.
    if (!identity_.name.empty()) check_lot_name(identity_.name);
    prepare_schema(store_);
    transaction_.emplace(store_);
    // The row needs a name now, because the module rows refer to its id, while the derived name
    // needs the summary, which comes only with finish().
    const sql_value name = identity_.name.empty() ? placeholder_name() : identity_.name;
    if (!identity_.name.empty() && !store_.query("SELECT 1 FROM lots WHERE name = $1", {&name, 1}).empty())
        throw store_error{"history: a lot named " + identity_.name + " is already recorded"};
    // The summary's members are filled in by finish().
    const sql_value lot_row[] = {name, identity_.judged_at, identity_.tool_version, int64_t{has_rows_}, value_names()};
    const std::vector<sql_row> inserted = store_.query(
        "INSERT INTO lots (name, judged_at, tool_version, summary_format, images, ok, failed, verdict, has_rows, "
        "value_names, summary) VALUES ($1, $2, $3, '', 0, 0, 0, '', $4, $5, '') RETURNING id",
        lot_row);
    lot_ = integer_of(inserted.at(0).at(0));
    if (modules) record_modules(store_, lot_, *modules, identity_);
}

std::string lot_recording::finish(const json& summary) {
    // Invalid UTF-8, as a file path may hold, is replaced; by default dump would throw on it. The
    // same text is hashed for the name and stored, so the two agree.
    const std::string summary_text = summary.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string name = identity_.name;
    if (name.empty()) {
        name = derived_name(identity_.judged_at, summary_text);
        // judged_at comes from the caller and may hold characters a lot name does not allow.
        check_lot_name(name);
        const sql_value named = name;
        if (!store_.query("SELECT 1 FROM lots WHERE name = $1", {&named, 1}).empty())
            throw store_error{"history: a lot named " + name + " is already recorded"};
    }
    const sql_value figures[] = {name,
                                 text_at(summary, summary_key::format),
                                 count_at(summary, summary_key::images),
                                 count_at(summary, summary_key::ok),
                                 count_at(summary, summary_key::failed),
                                 text_at(member(summary, summary_key::verdict), summary_key::verdict),
                                 summary_text,
                                 lot_};
    // Positions 1 and 5 are the format and the verdict, which text_at leaves null when absent. The
    // counts need no test here, since count_at has already thrown.
    for (const std::size_t required : {1u, 5u})
        if (is_null(figures[required]))
            throw store_error{"history: the lot summary has no format or verdict: not a lot summary"};
    store_.execute("UPDATE lots SET name = $1, summary_format = $2, images = $3, ok = $4, failed = $5, verdict = $6, "
                   "summary = $7 WHERE id = $8",
                   figures);
    record_checks(store_, lot_, summary);
    record_capability(store_, lot_, summary);
    record_subgroups(store_, lot_, summary);
    record_goldens(store_, lot_, summary);
    // Last, so that the lot, its modules and its figures appear together or not at all.
    transaction_->commit();
    return name;
}

// Both steps in one call, for a caller that already has the summary. One that has the modules
// first can construct lot_recording itself and call finish() later.
std::string record_lot(store& s, const json& summary, const lot_collection* modules, const lot_identity& identity) {
    lot_recording recording(s, modules, identity);
    return recording.finish(summary);
}

}  // namespace tavik::otptool::history
