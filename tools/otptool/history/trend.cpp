// SPDX-License-Identifier: Apache-2.0
#include "trend.h"

#include <cstdio>
#include <map>
#include <set>

#include "queries.h"
#include "reference_query.h"
#include "shown_value.h"
#include "statistics/between_lot.h"

namespace tavik::otptool::history {

namespace st = statistics;

namespace {

// The limits of one lot mean: μ₀ ± 3σ of the reference's between-lot spread.
constexpr double kLotMeanLimit = 3;

// An absent value becomes JSON null, not 0, so both renderers can show a dash for it and the
// charts can leave a gap.
json opt(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

// What the tables say of one lot, apart from its subgroups. `cpk` stays empty when the lot has no
// row for the value or a NULL in it.
struct lot_facts {
    std::string judged_at, verdict, disposition;
    int64_t images = 0, ok = 0;
    std::optional<double> cpk;
};

// Three queries are joined here by lot id. The first creates an entry per lot, with "pending" as
// its disposition; the other two only fill in entries that exist, so a row for an unknown lot id
// is ignored.
std::map<int64_t, lot_facts> facts_of(store& s, const std::string& value) {
    std::map<int64_t, lot_facts> out;
    for (const sql_row& r : s.query("SELECT id, judged_at, verdict, images, ok FROM lots"))
        out[integer_of(r[0])] = {text_of(r[1]), text_of(r[2]), "pending", integer_of(r[3]), integer_of(r[4]), {}};
    // The current disposition, the last recorded (read from its own table:
    // lots.disposition lies after the summary, which a scan would read through).
    for (const sql_row& r : s.query("SELECT lot_id, disposition FROM dispositions ORDER BY lot_id, seq"))
        if (const auto it = out.find(integer_of(r[0])); it != out.end()) it->second.disposition = text_of(r[1]);
    // The query takes its parameters as a pointer and a count, so the one parameter needs a named
    // object to point at.
    const sql_value named = value;
    for (const sql_row& r : s.query("SELECT lot_id, cpk FROM lot_values WHERE value = $1", {&named, 1}))
        if (const auto it = out.find(integer_of(r[0])); it != out.end() && !is_null(r[1])) it->second.cpk = real_of(r[1]);
    return out;
}

std::string number(const json& v, const char* format = "%.6g") {
    if (!v.is_number()) return "-";
    char text[40];
    std::snprintf(text, sizeof text, format, v.get<double>());
    return text;
}

}  // namespace

// Works in a fixed order: check the value, load the lots, choose the reference, derive the limits
// from the reference's lot means, run the charts over the later lots, then write one entry per
// lot. Without a usable reference the lots are still listed, with null limits and chart figures
// and the reason in "not_judged".
json value_trend(store& s, const std::string& value, const std::string& against, std::size_t last) {
    bool charted = false;
    for (const char* k : kKeyValues) charted = charted || value == k;
    if (!charted) {
        std::string names;
        for (const char* k : kKeyValues) names += std::string(names.empty() ? "" : ", ") + k;
        throw store_error{"history trend: " + shown_text(value) + " is not a charted value (" + names + ")"};
    }
    // The order of this list is the order of the whole trend: the chart input and the output
    // entries are both built by walking it.
    const std::vector<recorded_lot> lots = recorded_lots(s, &value);
    const std::map<int64_t, lot_facts> facts = facts_of(s, value);
    json doc = {{"format", kHistoryFormat}, {"value", value}, {"over", "the modules whose section of the value passed the driver, in a subgroup"}};

    // The reference: asked for by name, or the last accepted lots when there are any.
    std::optional<reference_choice> choice;
    // "last" is a keyword here, so it is never looked up as a set's name. With no accepted lots it
    // leaves `choice` empty instead of throwing.
    if (against != "last") choice = choose_reference(s, against, last);
    else if (std::vector<std::string> names = last_accepted(s, last); !names.empty())
        choice = reference_choice{std::move(names), "last " + std::to_string(last) + " accepted"};
    std::optional<phase_two_reference> reference;
    if (choice) reference = phase_two_from(lots, *choice);
    // Null both when there is no reference and when the reference does not have the value.
    const reference_value* v = reference ? reference->find(value) : nullptr;

    // One mean per reference lot that has one, so there can be fewer means than chosen lots: ten
    // lots of which two have no mean give eight.
    std::vector<double> reference_means;
    if (v)
        for (const st::reference_lot& l : v->lots)
            if (const std::optional<double> m = st::lot_mean_of(l.subgroups)) reference_means.push_back(*m);
    const std::optional<st::between_lot_reference> between = st::between_lot_reference_of(reference_means);
    // `why` stays empty only when there are both a reference and a between-lot spread. The missing
    // reference is tested first, since without one the count of means would say nothing useful.
    std::string why;
    if (!choice) why = "no accepted lot to take a reference from";
    else if (!between)
        why = reference_means.size() < st::kMinReferenceLots
                  ? std::to_string(reference_means.size()) + " reference lots with the value, " +
                        std::to_string(st::kMinReferenceLots) + " needed for a between-lot spread"
                  : "the reference lot means do not vary";
    // The chosen lots are reported even when they give no spread, so they are still marked in the
    // output.
    doc["reference"] = choice ? json{{"chosen", choice->chosen}, {"lots", choice->names}} : json(nullptr);
    doc["not_judged"] = why.empty() ? json(nullptr) : json(why);
    if (between) {
        // With a reference mean of 10 and an sd of 0.5, the limits of a lot mean are 10 ± 1.5,
        // that is 8.5 and 11.5.
        const st::between_lot_limits l = st::between_lot_limits_of(*between);
        doc["limits"] = {{"reference_mean", between->mean},
                         {"reference_sd", between->sd},
                         {"reference_lots", between->lots},
                         {"mean_lower", between->mean - kLotMeanLimit * between->sd},
                         {"mean_upper", between->mean + kLotMeanLimit * between->sd},
                         {"ewma_lambda", st::kLotEwma.lambda},
                         {"ewma_lower", l.ewma_lower},
                         {"ewma_upper", l.ewma_upper},
                         {"cusum_k", st::kLotCusum.k},
                         {"cusum_h", l.cusum_h}};
    } else {
        // The member must exist even when empty: the renderers read it with at(), which throws for
        // a missing key, and then test it for null.
        doc["limits"] = nullptr;
    }

    const std::set<std::string> in_reference_set = choice ? std::set<std::string>(choice->names.begin(), choice->names.end())
                                                          : std::set<std::string>{};
    const std::set<std::string> later_set = reference ? std::set<std::string>(reference->later_lots.begin(),
                                                                              reference->later_lots.end())
                                                      : std::set<std::string>{};
    // The charts over the lots after the reference with a mean, in order.
    std::vector<double> later;
    // Only lots with a mean go in, so `later` has no placeholder for the others. The conditions
    // must stay the same as those under which the loop below takes a point, or points would land
    // on the wrong lots.
    for (const recorded_lot& l : lots) {
        if (!later_set.count(l.name)) continue;
        const auto it = l.subgroups.find(value);
        if (it == l.subgroups.end()) continue;
        if (const std::optional<double> m = st::lot_mean_of(it->second)) later.push_back(*m);
    }
    // Without a spread there are no points, and every entry keeps its null chart members.
    const std::vector<st::between_lot_point> points =
        between ? st::between_lot_charts(later, *between) : std::vector<st::between_lot_point>{};

    json out = json::array();
    // Index of the next unused point. If A, B and C follow the reference and B has no mean, the
    // points belong to A and C; B takes none and does not advance the index.
    std::size_t next = 0;
    for (const recorded_lot& l : lots) {
        // at() throws if a recorded lot has no row in the facts, rather than listing it with
        // made-up defaults.
        const lot_facts& f = facts.at(l.id);
        const auto it = l.subgroups.find(value);
        std::optional<double> mean;
        std::size_t modules = 0;
        if (it != l.subgroups.end()) {
            mean = st::lot_mean_of(it->second);
            // The lot's modules are the sum of its subgroup sizes: subgroups of 5, 5 and 4 give
            // 14. A lot without the value shows 0 and a null mean.
            for (const st::summary& g : it->second) modules += g.n;
        }
        const bool in_reference = in_reference_set.count(l.name) > 0;
        const bool after = later_set.count(l.name) > 0;
        // Every entry has the same members, null where nothing applies, because the renderers read
        // them with at(). The yield is a fraction, 195 of 200 being 0.975, and null for a lot
        // without images, which avoids dividing by zero.
        json entry = {{"name", l.name},
                      {"judged_at", f.judged_at},
                      {"verdict", f.verdict},
                      {"disposition", f.disposition},
                      {"in_reference", in_reference},
                      {"modules", modules},
                      {"mean", opt(mean)},
                      {"cpk", opt(f.cpk)},
                      {"yield", f.images > 0 ? json(static_cast<double>(f.ok) / static_cast<double>(f.images)) : json(nullptr)},
                      {"ewma", nullptr},
                      {"cusum_upper", nullptr},
                      {"cusum_lower", nullptr},
                      {"signal", nullptr}};
        if (after && mean && next < points.size()) {
            const st::between_lot_point& p = points[next++];
            entry["ewma"] = p.ewma;
            entry["cusum_upper"] = p.cusum_upper;
            entry["cusum_lower"] = p.cusum_lower;
            // An empty string means charted without a signal; null, set above, means not charted
            // at all.
            entry["signal"] = p.ewma_signal && p.cusum_signal ? "ewma, cusum"
                              : p.ewma_signal                 ? "ewma"
                              : p.cusum_signal                ? "cusum"
                                                              : "";
        }
        out.push_back(std::move(entry));
    }
    doc["lots"] = std::move(out);
    return doc;
}

std::string trend_text(const json& t) {
    std::string out = "trend of " + t.at("value").get<std::string>() + " over " + std::to_string(t.at("lots").size()) +
                      " lots (lot means over " + t.at("over").get<std::string>() + ")\n";
    if (t.at("reference").is_null()) out += "reference: none\n";
    else
        out += "reference: " + t.at("reference").at("chosen").get<std::string>() + ", " +
               std::to_string(t.at("reference").at("lots").size()) + " lots (marked *)\n";
    if (!t.at("not_judged").is_null()) out += "EWMA and CUSUM not judged: " + t.at("not_judged").get<std::string>() + "\n";
    const json& l = t.at("limits");
    if (!l.is_null())
        out += "lot mean limits " + number(l.at("mean_lower")) + " .. " + number(l.at("mean_upper")) +
               " (reference mean " + number(l.at("reference_mean")) + ", between-lot sd " +
               number(l.at("reference_sd")) + "); EWMA (lambda " + number(l.at("ewma_lambda"), "%.3g") + ") " +
               number(l.at("ewma_lower")) + " .. " + number(l.at("ewma_upper")) + "; CUSUM k " +
               number(l.at("cusum_k"), "%.3g") + " h " + number(l.at("cusum_h"), "%.4g") + "\n";
    char line[512];
    // The heading's two spaces and 36 columns equal the rows' one space and 37, where the extra
    // column holds the reference mark. Widths changed here must be changed in the row format too.
    std::snprintf(line, sizeof line, "  %-36s %-20s %7s %12s %8s %8s %12s %7s %7s %s\n", "lot", "judged", "modules",
                  "mean", "Cpk", "yield", "EWMA", "CUSUM+", "CUSUM-", "signal");
    out += line;
    for (const json& e : t.at("lots")) {
        const std::string name = (e.at("in_reference").get<bool>() ? "*" : " ") + shown_name(e.at("name").get<std::string>());
        // The document holds a fraction; only the text turns it into a percentage, 0.975 into
        // 97.50%.
        const std::string yield = e.at("yield").is_null() ? "-" : number(json(100 * e.at("yield").get<double>()), "%.2f%%");
        // The c_str() pointers come from temporaries that live until the end of this full
        // expression, so they are valid during the call but must not be kept in variables before
        // it. %7lld needs exactly a long long, hence the explicit type for the modules.
        std::snprintf(line, sizeof line, " %-37s %-20s %7lld %12s %8s %8s %12s %7s %7s %s\n", name.c_str(),
                      e.at("judged_at").get<std::string>().c_str(), e.at("modules").get<long long>(),
                      number(e.at("mean")).c_str(), number(e.at("cpk"), "%.3g").c_str(), yield.c_str(),
                      number(e.at("ewma")).c_str(), number(e.at("cusum_upper"), "%.3g").c_str(),
                      number(e.at("cusum_lower"), "%.3g").c_str(),
                      e.at("signal").is_string() ? e.at("signal").get<std::string>().c_str() : "");
        out += line;
    }
    return out;
}

}  // namespace tavik::otptool::history
