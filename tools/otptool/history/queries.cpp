// SPDX-License-Identifier: Apache-2.0
#include "queries.h"

#include <cstdio>

#include "input_file.h"
#include "lot_csv.h"
#include "lot_record.h"
#include "shown_value.h"

namespace tavik::otptool::history {

namespace {

// Callers read these columns by position: r[0] is the id, r[5] to r[7] the counts, r[10] the
// disposition. A new column goes at the end; one put in between shifts the indexes in lot_of() and
// set_reference().
constexpr const char* kLotColumns =
    "id, name, judged_at, tool_version, summary_format, images, ok, failed, verdict, has_rows, disposition, "
    "disposed_by, disposed_at, disposition_reason";

// Null becomes JSON null, and so does a value of bytes, which has no case here.
json as_json(const sql_value& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return nullptr;
}

// The keys written here are those lots_csv(), lots_text() and lot_text() look up with at(), which
// throws for a missing key, so renaming one means changing them too. The yield is computed, not
// stored: 950 ok of 1000 images give 0.95, and a lot of no images gives null instead of a division
// by zero.
json lot_of(const sql_row& r) {
    const int64_t images = integer_of(r[5]), ok = integer_of(r[6]);
    return {{"name", as_json(r[1])},
            {"judged_at", as_json(r[2])},
            {"tool_version", as_json(r[3])},
            {"summary_format", as_json(r[4])},
            {"images", images},
            {"ok", ok},
            {"failed", as_json(r[7])},
            {"yield", images > 0 ? json(static_cast<double>(ok) / static_cast<double>(images)) : json(nullptr)},
            {"verdict", as_json(r[8])},
            {"modules_recorded", integer_of(r[9]) != 0},
            {"disposition", as_json(r[10])},
            {"disposed_by", as_json(r[11])},
            {"disposed_at", as_json(r[12])},
            {"disposition_reason", as_json(r[13])}};
}

// The lookup by name that show_lot(), dispose_lot() and set_reference() share. An unknown name
// throws, so callers may index the row without testing it.
sql_row lot_row_named(store& s, const std::string& name) {
    const sql_value named = name;
    std::vector<sql_row> rows =
        s.query(std::string("SELECT ") + kLotColumns + " FROM lots WHERE name = $1", {&named, 1});
    if (rows.empty()) throw store_error{"history: no lot named " + shown_text(name) + " is recorded"};
    return std::move(rows[0]);
}

// Takes a share, not a percentage: 0.9876 gives "98.76 %".
std::string percent(double share) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f %%", 100.0 * share);
    return buffer;
}

// A string is returned bare, because dump() would put it in quotes; null becomes an empty field,
// and numbers are written as JSON writes them.
std::string field_text(const json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

}  // namespace

json list_lots(store& s) {
    json lots = json::array();
    for (const sql_row& r : s.query(std::string("SELECT ") + kLotColumns + " FROM lots ORDER BY id"))
        lots.push_back(lot_of(r));
    return {{"format", kHistoryFormat}, {"lots", std::move(lots)}};
}

// Starts from the object list_lots() gives for a lot and adds what the other tables hold under its
// id. The id itself is used for the queries only and does not appear in the result.
json show_lot(store& s, const std::string& name) {
    const sql_row r = lot_row_named(s, name);
    const sql_value id = r[0];
    json lot = lot_of(r);
    json checks = json::array();
    for (const sql_row& c : s.query("SELECT check_id, outcome, sentence FROM lot_checks WHERE lot_id = $1 ORDER BY seq", {&id, 1}))
        checks.push_back({{"id", as_json(c[0])}, {"outcome", as_json(c[1])}, {"sentence", as_json(c[2])}});
    json values = json::array();
    for (const sql_row& v : s.query("SELECT value, n, mean, sigma_within, sigma_overall, lower_limit, upper_limit, cp, "
                                    "cpk, pp, ppk FROM lot_values WHERE lot_id = $1 ORDER BY value",
                                    {&id, 1})) {
        // In the order of the SELECT list above, since names and columns are paired by index; a
        // column added to one must be added to the other at the same place.
        static constexpr const char* kNames[] = {"value", "n", "mean", "sigma_within", "sigma_overall", "lower_limit",
                                                 "upper_limit", "cp", "cpk", "pp", "ppk"};
        json o = json::object();
        for (std::size_t i = 0; i < v.size(); ++i) o[kNames[i]] = as_json(v[i]);
        values.push_back(std::move(o));
    }
    json dispositions = json::array();
    for (const sql_row& d : s.query("SELECT disposition, disposed_by, disposed_at, reason FROM dispositions WHERE "
                                    "lot_id = $1 ORDER BY seq",
                                    {&id, 1}))
        dispositions.push_back(
            {{"disposition", as_json(d[0])}, {"by", as_json(d[1])}, {"at", as_json(d[2])}, {"reason", as_json(d[3])}});
    const std::vector<sql_row> modules = s.query("SELECT COUNT(*) FROM modules WHERE lot_id = $1", {&id, 1});
    // COUNT(*) returns one row even when nothing matches, so a lot without module rows gives 0
    // here.
    lot["modules"] = integer_of(modules.at(0).at(0));
    // What the lot was judged against (lot --against), as its summary recorded it.
    const std::vector<sql_row> summary = s.query("SELECT summary FROM lots WHERE id = $1", {&id, 1});
    // With exceptions turned off, a text that is not JSON gives a discarded value. That is not an
    // object, so the lot is still shown, with judged_against null.
    const json recorded = json::parse(text_of(summary.at(0).at(0)), nullptr, false);
    // Points into `recorded` and is copied into the lot below; null when the summary names nothing
    // the lot was judged against.
    const json* against = nullptr;
    if (recorded.is_object() && recorded.contains("process") && recorded["process"].is_object() &&
        recorded["process"].contains("against"))
        against = &recorded["process"]["against"];
    lot["judged_against"] = against ? *against : json(nullptr);
    lot["checks"] = std::move(checks);
    lot["capability"] = std::move(values);
    lot["dispositions"] = std::move(dispositions);
    return {{"format", kHistoryFormat}, {"lot", std::move(lot)}};
}

// Each call adds a row to dispositions, which keeps the earlier decisions, and copies the newest
// into the lot's own row. Both writes share one transaction so that the two cannot disagree.
void dispose_lot(store& s, const std::string& name, const std::string& disposition, const std::string& reason,
                 const std::string& by, const std::string& at) {
    // Both arguments are checked before the transaction starts, so a wrong call takes no lock in
    // the store.
    if (disposition != "accept" && disposition != "hold")
        throw store_error{"history: a disposition is accept or hold, not " + shown_text(disposition)};
    if (reason.empty()) throw store_error{"history: a disposition needs its reason (--reason TEXT)"};
    transaction t(s);
    const sql_value id = lot_row_named(s, name)[0];
    const std::vector<sql_row> last = s.query("SELECT COUNT(*) FROM dispositions WHERE lot_id = $1", {&id, 1});
    // The stored words differ from the ones the user gives: last_accepted() and set_reference()
    // compare with "accepted", so a change here must reach them.
    const std::string word = disposition == "accept" ? "accepted" : "held";
    // The number of earlier entries serves as the next seq: 0 for a lot's first disposition, 2
    // after two. This holds as long as no entry is deleted.
    const sql_value entry[] = {id, integer_of(last.at(0).at(0)), word, by, at, reason};
    s.execute("INSERT INTO dispositions (lot_id, seq, disposition, disposed_by, disposed_at, reason) VALUES ($1, $2, "
              "$3, $4, $5, $6)",
              entry);
    const sql_value update[] = {id, word, by, at, reason};
    s.execute("UPDATE lots SET disposition = $2, disposed_by = $3, disposed_at = $4, disposition_reason = $5 WHERE "
              "id = $1",
              update);
    t.commit();
}

// The inner query takes the newest `count` lots by id and the outer one turns them back to
// ascending order: with lots 3, 5, 8 and 9 accepted and a count of 2, the names of 8 and 9 come
// back in that order. A lot accepted and later held drops out, because its highest seq is no
// longer an acceptance. Fewer names than asked for, or none, is not an error.
std::vector<std::string> last_accepted(store& s, std::size_t count) {
    const sql_value limit = static_cast<int64_t>(count);
    std::vector<std::string> names;
    // A lot's current disposition is its last in dispositions (lots.disposition
    // repeats it, but after the summary, which a row scan would read through).
    for (const sql_row& r : s.query("SELECT name FROM (SELECT l.id, l.name FROM lots l JOIN dispositions d ON d.lot_id "
                                    "= l.id WHERE d.disposition = 'accepted' AND d.seq = (SELECT MAX(seq) FROM "
                                    "dispositions WHERE lot_id = l.id) ORDER BY l.id DESC LIMIT $1) AS recent ORDER BY id",
                                    {&limit, 1}))
        names.push_back(text_of(r[0]));
    return names;
}

std::vector<std::string> reference_set(store& s, const std::string& set) {
    const sql_value named = set;
    // Asked separately so that an unknown set is an error and not an empty list.
    if (s.query("SELECT 1 FROM reference_sets WHERE name = $1", {&named, 1}).empty())
        throw store_error{"history: no reference set named " + shown_text(set)};
    std::vector<std::string> names;
    for (const sql_row& r : s.query("SELECT l.name FROM reference_lots r JOIN lots l ON l.id = r.lot_id WHERE "
                                    "r.set_name = $1 ORDER BY l.id",
                                    {&named, 1}))
        names.push_back(text_of(r[0]));
    return names;
}

// Replaces the whole set, it does not add to it. Members are deleted before their set and inserted
// after it, so no member row ever names a set that is not there. An unknown or unaccepted lot
// throws before the commit is reached.
void set_reference(store& s, const std::string& set, const std::vector<std::string>& lots, const std::string& by,
                   const std::string& at) {
    // A set's name follows the same rules as a lot's.
    check_lot_name(set);
    if (lots.empty()) throw store_error{"history: a reference set needs at least one lot"};
    transaction t(s);
    const sql_value named = set;
    s.execute("DELETE FROM reference_lots WHERE set_name = $1", {&named, 1});
    s.execute("DELETE FROM reference_sets WHERE name = $1", {&named, 1});
    const sql_value header[] = {set, at, by};
    s.execute("INSERT INTO reference_sets (name, chosen_at, chosen_by) VALUES ($1, $2, $3)", header);
    for (const std::string& lot : lots) {
        const sql_row r = lot_row_named(s, lot);
        // The disposition is tested at the moment the set is chosen; dispose_lot() does not look
        // at reference sets, so holding a lot later leaves its membership as it is.
        if (text_of(r[10]) != "accepted")
            throw store_error{"history: lot " + lot + " is " + text_of(r[10]) + ": only accepted lots enter a reference"};
        const sql_value member[] = {set, r[0]};
        s.execute("INSERT INTO reference_lots (set_name, lot_id) VALUES ($1, $2)", member);
    }
    t.commit();
}

// Takes the document list_lots() returns. One array drives both the header and the rows, so a
// column added to it appears in both; its names must be keys that lot_of() writes.
std::string lots_csv(const json& lots) {
    static constexpr const char* kFields[] = {"name", "judged_at", "images", "ok", "failed", "yield", "verdict",
                                              "disposition", "disposed_by", "disposed_at", "disposition_reason",
                                              "tool_version", "summary_format"};
    std::vector<std::string> header(std::begin(kFields), std::end(kFields));
    std::string out = csv_line_of(header);
    for (const json& lot : lots.at("lots")) {
        std::vector<std::string> fields;
        for (const char* f : kFields) fields.push_back(field_text(lot.at(f)));
        out += csv_line_of(fields);
    }
    return out;
}

// Takes the document list_lots() returns.
std::string lots_text(const json& lots) {
    std::string out;
    if (lots.at("lots").empty()) return "no lots recorded\n";
    char line[512];
    // The widths match those of the row format below and must change with them. Names longer than
    // 36 characters are not cut; they push their row's other columns to the right.
    std::snprintf(line, sizeof line, "%-36s %-20s %9s %9s %8s %-7s %s\n", "lot", "judged", "images", "ok", "yield",
                  "verdict", "disposition");
    out += line;
    for (const json& lot : lots.at("lots")) {
        // A lot without images has a null yield, on which get<double>() would throw.
        const std::string yield = lot.at("yield").is_null() ? "-" : percent(lot.at("yield").get<double>());
        std::snprintf(line, sizeof line, "%-36s %-20s %9lld %9lld %8s %-7s %s\n",
                      shown_name(lot.at("name").get<std::string>()).c_str(),
                      lot.at("judged_at").get<std::string>().c_str(), lot.at("images").get<long long>(),
                      lot.at("ok").get<long long>(), yield.c_str(), lot.at("verdict").get<std::string>().c_str(),
                      lot.at("disposition").get<std::string>().c_str());
        out += line;
    }
    return out;
}

// Takes the document show_lot() returns; the lots inside a list_lots() document lack the modules,
// checks and dispositions read here.
std::string lot_text(const json& document) {
    const json& lot = document.at("lot");
    std::string out = "lot " + shown_name(lot.at("name").get<std::string>()) + ", judged " +
                      lot.at("judged_at").get<std::string>() + " by otptool " +
                      shown_text(lot.at("tool_version").get<std::string>()) + "\n";
    out += "  " + std::to_string(lot.at("images").get<long long>()) + " images, " +
           std::to_string(lot.at("ok").get<long long>()) + " ok, " + std::to_string(lot.at("failed").get<long long>()) +
           " failed" + (lot.at("yield").is_null() ? "" : " (yield " + percent(lot.at("yield").get<double>()) + ")") +
           "; " + std::to_string(lot.at("modules").get<long long>()) + " module rows recorded\n";
    out += "  verdict " + lot.at("verdict").get<std::string>() + ", disposition " +
           lot.at("disposition").get<std::string>() + "\n";
    // judged_against is null for a lot judged against nothing, and the line is then left out, as
    // it is when the object has no reference given as a string.
    if (const json& a = lot.at("judged_against"); a.is_object() && a.contains("reference") && a["reference"].is_string())
        out += "  judged against the reference " + shown_name(a["reference"].get<std::string>()) + "\n";
    // field_text() lets a check with a null outcome or sentence print as empty, where
    // get<std::string>() would throw.
    for (const json& c : lot.at("checks"))
        out += "  " + field_text(c.at("outcome")) + ": " + shown_name(field_text(c.at("sentence"))) + "\n";
    // In seq order, oldest first, so the last line printed is the disposition now in force.
    for (const json& d : lot.at("dispositions"))
        out += "  " + d.at("disposition").get<std::string>() + " by " + shown_name(d.at("by").get<std::string>()) +
               " at " + d.at("at").get<std::string>() + ": " + shown_name(d.at("reason").get<std::string>()) + "\n";
    return out;
}

}  // namespace tavik::otptool::history
