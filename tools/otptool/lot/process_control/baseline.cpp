// SPDX-License-Identifier: Apache-2.0
// An earlier lot's JSON summary read back, and this lot compared with it:
// each value's mean (Welch's t) and spread (F), the yield (two proportions),
// failure kinds the baseline did not have and golden points that changed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "input_error.h"
#include "input_file.h"
#include "figure_text.h"
#include "lot_values.h"
#include "process_control.h"
#include "shown_value.h"
#include "status_bits.h"
#include "summary_keys.h"

namespace tavik::otptool {

namespace st = statistics;

namespace {

// A change is named at p below this, and only when it is large enough to
// matter: a mean by the --baseline-shift, a σ by a ratio beyond kSigmaRatio,
// the yield by kYieldDrop.
constexpr double kSignificance = 0.001;
// The spread ratio is applied both ways: a ratio of 2, for instance, would name a σ above 2 times
// or below 0.5 times the baseline's. The yield drop is a difference of two fractions, not of
// percentages.
constexpr double kSigmaRatio = check_default("baseline_spread"), kYieldDrop = check_default("baseline_yield");

std::string number(double v) { return significant(v); }

// The member at `path` of the summary, or an error naming the file and the path.
const json& member(const json& at, const char* key, const std::string& file, const std::string& path) {
    // The object test and contains come before the lookup because operator[] on a const json must
    // not be given a missing key. The returned reference points into the parsed document, so that
    // document has to outlive it.
    if (!at.is_object() || !at.contains(key))
        throw input_error(file + ": not a lot summary: " + path + (path.empty() ? "" : ".") + key + " is missing");
    return at[key];
}

// Turns an infinite or NaN quotient into an absent value, so that later code tests for presence
// instead of doing arithmetic with it.
std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional(v) : std::nullopt; }

// Ends the read by throwing. With an empty path the dot is dropped too, so a top-level member
// appears under its bare key.
[[noreturn]] void refuse(const std::string& file, const std::string& path, const char* key, const char* problem) {
    throw input_error(file + ": not a lot summary: " + path + (path.empty() ? "" : ".") + key + " is " + problem);
}

// Every number of a summary is finite; deviations are at least 0; counts,
// module counts and degrees of freedom are whole numbers from 0 up to 2^53,
// which a double holds exactly.
enum class number_kind { any, non_negative, whole };
constexpr double kLargestCount = 9007199254740992.0;  // 2^53

bool is_kind(double v, number_kind kind) {
    switch (kind) {
    case number_kind::any: return std::isfinite(v);
    case number_kind::non_negative: return std::isfinite(v) && v >= 0;
    // NaN fails the first comparison and infinity the second, so isfinite isn't needed here. 2^53
    // itself passes; 2.5 fails because its floor is 2.
    case number_kind::whole: return v >= 0 && v <= kLargestCount && v == std::floor(v);
    }
    return false;
}

const char* kind_text(number_kind kind) {
    switch (kind) {
    case number_kind::any: return "not a finite number";
    case number_kind::non_negative: return "not a finite number of 0 or more";
    case number_kind::whole: return "not a whole number of 0 or more";
    }
    return "";
}

// The type is tested before get, so a string or null is reported with file and path instead of as
// the JSON library's own type error.
double checked(const json& v, number_kind kind, const std::string& file, const std::string& path, const char* key) {
    if (!v.is_number()) refuse(file, path, key, "not a number");
    const double d = v.get<double>();
    if (!is_kind(d, kind)) refuse(file, path, key, kind_text(kind));
    return d;
}

double number_at(const json& at, const char* key, const std::string& file, const std::string& path,
                 number_kind kind = number_kind::any) {
    return checked(member(at, key, file, path), kind, file, path, key);
}
std::size_t count_at(const json& at, const char* key, const std::string& file, const std::string& path) {
    // The whole-number check has to run before the cast: converting a negative or NaN double to an
    // unsigned integer is undefined.
    return static_cast<std::size_t>(number_at(at, key, file, path, number_kind::whole));
}
// Absent when the member is missing or not a number (null); checked when it is one.
std::optional<double> optional_at(const json& at, const char* key, const std::string& file, const std::string& path,
                                  number_kind kind = number_kind::any) {
    // contains is false for anything but an object, so a value of another type gives an absent
    // result here, while member would throw for it.
    if (!at.contains(key) || !at[key].is_number()) return std::nullopt;
    return checked(at[key], kind, file, path, key);
}

}  // namespace

// A linear search by exact name that returns the first match, or null when the baseline lacks the
// value. The pointer refers into values and dangles once that vector is changed or destroyed.
const baseline_value* baseline_lot::find(const std::string& name) const {
    for (const baseline_value& v : values)
        if (v.name == name) return &v;
    return nullptr;
}

// Checks the format first and then reads section by section. A missing required member or a bad
// number throws, so a caller gets a completely read baseline or none.
baseline_lot read_baseline(const std::string& file) {
    const json doc = parse_description(read_description_text(file), file);
    if (!doc.is_object() || !doc.contains(summary_key::format) || !doc[summary_key::format].is_string())
        throw input_error(file + ": not a lot summary (no \"format\"; give the output of otptool lot --json)");
    const std::string format = doc[summary_key::format].get<std::string>();
    // The format has to equal one of the known strings exactly; the error lists the known ones
    // joined by " and ".
    if (std::find(std::begin(kBaselineFormats), std::end(kBaselineFormats), format) == std::end(kBaselineFormats)) {
        std::string known;
        for (const char* f : kBaselineFormats) known += (known.empty() ? "" : " and ") + std::string(f);
        throw input_error(file + ": a lot summary of format '" + format + "'; this otptool reads " + known +
                          " (run otptool lot --json over that lot again)");
    }
    baseline_lot b;
    b.file = file;
    const json& counts = member(doc, summary_key::counts, file, "");
    b.images = count_at(counts, summary_key::images, file, summary_key::counts);
    b.ok = count_at(counts, summary_key::ok, file, summary_key::counts);
    // Keeps the baseline yield at 1 or below: 48 ok of 50 images gives 0.96, while 51 of 50 is
    // refused.
    if (b.ok > b.images) refuse(file, summary_key::counts, summary_key::ok, "more than counts.images");
    const json& failures = member(doc, summary_key::failures, file, "");
    // Status bit names and, below, section labels go into one list, which compare_with_baseline
    // searches for both. An entry without a string name is skipped, not refused.
    for (const json& e : member(failures, summary_key::by_status_bit, file, summary_key::failures))
        if (e.contains(summary_key::name) && e[summary_key::name].is_string())
            b.failure_kinds.push_back(e[summary_key::name].get<std::string>());
    for (const json& e : member(failures, summary_key::by_section, file, summary_key::failures))
        if (e.contains(summary_key::label) && e[summary_key::label].is_string())
            b.failure_kinds.push_back(e[summary_key::label].get<std::string>());
    // The order r/g, b/g, gr/gb must match the triples built from this lot's modules, since the
    // two are compared element by element.
    for (const json& g : member(doc, summary_key::goldens, file, ""))
        b.goldens.push_back({number_at(g, summary_key::r_over_g, file, "goldens[]"),
                             number_at(g, summary_key::b_over_g, file, "goldens[]"),
                             number_at(g, summary_key::gr_over_gb, file, "goldens[]")});
    const json& values = member(member(doc, summary_key::process, file, ""), summary_key::values, file, summary_key::process);
    for (const auto& [name, v] : values.items()) {
        const std::string path = "process.values." + shown_key(name);
        baseline_value bv{.name = name};
        bv.overall.n = count_at(v, summary_key::n, file, path);
        // The mean is required only when there were modules to average. For n = 0 the 0 is a
        // placeholder that the comparison never uses, as it skips such values.
        bv.overall.mean = bv.overall.n > 0 ? number_at(v, summary_key::mean, file, path) : 0;
        bv.overall.sd = optional_at(v, summary_key::sd, file, path, number_kind::non_negative);
        bv.sigma_within = optional_at(v, summary_key::sigma_within, file, path, number_kind::non_negative);
        // A missing or null df becomes 0.
        bv.df = static_cast<std::size_t>(optional_at(v, summary_key::df, file, path, number_kind::whole).value_or(0));
        bv.limits = {optional_at(v, summary_key::lower_limit, file, path), optional_at(v, summary_key::upper_limit, file, path)};
        const json& h = member(v, summary_key::histogram, file, path);
        const std::string histogram = path + "." + summary_key::histogram;
        for (const json& e : member(h, summary_key::edges, file, histogram)) {
            bv.edges.push_back(checked(e, number_kind::any, file, histogram, "edges[]"));
            // Edges may repeat but not fall: 1, 2, 2 passes and 1, 3, 2 is refused at the third
            // edge.
            if (bv.edges.size() > 1 && bv.edges.back() < bv.edges[bv.edges.size() - 2])
                refuse(file, histogram, "edges[]", "falling");
        }
        for (const json& c : member(h, summary_key::bin_counts, file, histogram))
            bv.counts.push_back(static_cast<std::size_t>(checked(c, number_kind::whole, file, histogram, "counts[]")));
        // Bins lie between neighbouring edges, so 11 edges need 10 counts. A value without edges
        // skips this test, and the comparison builds no histogram for it.
        if (!bv.edges.empty() && bv.edges.size() != bv.counts.size() + 1)
            throw input_error(file + ": not a lot summary: " + path + ".histogram has " +
                              std::to_string(bv.edges.size()) + " edges for " + std::to_string(bv.counts.size()) +
                              " counts");
        b.values.push_back(std::move(bv));
    }
    return b;
}

// Needs p.distributions and p.baseline_shift filled in beforehand. One pass over the lot gathers
// ok modules, status bits and goldens; then yield, failure kinds, goldens and values are compared,
// and the findings are added to p as checks.
void compare_with_baseline(process_summary& p, const lot_collection& lot, const baseline_lot& before) {
    baseline_comparison c{.lot = before};
    std::size_t ok = 0;
    uint32_t bits = 0;
    std::set<std::array<double, 3>> goldens;
    const std::size_t grg = index_of(value_id::golden_rg), gbg = index_of(value_id::golden_bg), ggb = index_of(value_id::golden_grgb);
    for (std::size_t i = 0; i < lot.size(); ++i) {
        const module_summary& m = lot[i];
        if (m.kind == lot_kind::ok) ++ok;
        // The union over the lot: one module with a bit is enough for it to count as present. A
        // module without a status is left out, so that its marker adds nothing to the union.
        if (m.otp_status != kNoStatus) bits |= m.otp_status;
        if (lot_collection::has(m.values[grg])) goldens.insert({m.values[grg], m.values[gbg], m.values[ggb]});
    }
    // An empty lot gets a yield of 0 instead of a division by zero.
    c.yield_now = lot.size() ? static_cast<double>(ok) / static_cast<double>(lot.size()) : 0;
    c.yield_before = before.images ? static_cast<double>(before.ok) / static_cast<double>(before.images) : 0;
    c.yield = st::lower_yield_test({ok, lot.size()}, {before.ok, before.images});
    // All three must hold: a test result, significance and a large enough drop. A fall from 0.98
    // to 0.95 is a drop of 0.03; a rise makes the difference negative.
    c.yield_finding = c.yield && c.yield->p < kSignificance && c.yield_before - c.yield_now >= kYieldDrop;
    const auto had = [&](const std::string& kind) {
        return std::find(before.failure_kinds.begin(), before.failure_kinds.end(), kind) != before.failure_kinds.end();
    };
    for (const status_bit_name& b : kStatusBits)
        if ((bits & b.bit) != 0 && !had(b.name)) c.new_failure_kinds.push_back(b.name);
    for (const otp::section_layout& s : otp::kSections) {
        // The white balance limit bit and the autofocus range bit are added to their section's own
        // status, so either one alone also marks that section as failing.
        uint32_t section_bits = s.status;
        if (s.id == otp::section_id::white_balance) section_bits |= otp::OTP_ERR_AWB_LIMIT;
        if (s.id == otp::section_id::autofocus) section_bits |= otp::OTP_ERR_AF_RANGE;
        if ((bits & section_bits) != 0 && !had(s.name)) c.new_failure_kinds.push_back(s.name);
    }
    // Sets collapse repeated goldens, and triples match only when all three doubles are equal. A
    // golden that changed in one ratio is therefore listed both as gone and as new.
    const std::set<std::array<double, 3>> old(before.goldens.begin(), before.goldens.end());
    for (const auto& g : old)
        if (!goldens.contains(g)) c.goldens_gone.push_back(g);
    for (const auto& g : goldens)
        if (!old.contains(g)) c.goldens_new.push_back(g);

    for (const value_distribution& d : p.distributions) {
        const char* name = kValueColumns[d.column].name;
        const baseline_value* b = before.find(name);
        // A value the baseline doesn't have, or with no modules on either side, is left out of
        // c.values and so out of the values_compared figure.
        if (!b || d.overall.n == 0 || b->overall.n == 0) continue;
        value_change v{.column = d.column, .before = *b};
        v.shift = d.overall.mean - b->overall.mean;
        // Each share only where a double holds it (a baseline sigma of 1e-320, limits of ±1e308).
        if (b->overall.sd && *b->overall.sd > 0) v.shift_sigmas = finite(v.shift / *b->overall.sd);
        // The width is that of this lot's limits, not the baseline's. Equal limits divide by zero,
        // which finite turns into an absent share.
        if (d.limits.lower && d.limits.upper) v.shift_width = finite(v.shift / (*d.limits.upper - *d.limits.lower));
        // A variance needs at least two modules, so Welch's test is left out when either side has
        // fewer.
        if (d.overall.n >= 2 && b->overall.n >= 2) v.welch = st::welch_t_test(d.overall, b->overall);
        v.f = st::variance_ratio_test(d.overall, b->overall);
        if (b->edges.size() >= 2) {
            std::vector<double> here;  // the population of d: the modules whose section passed
            for (std::size_t i = 0; i < lot.size(); ++i)
                if (passed_value(lot[i], d.column)) here.push_back(lot[i].values[d.column]);
            // This lot is binned on the baseline's edges, so that both histograms share the same
            // bins and can be compared bin by bin.
            v.here_on_baseline_edges = st::count_into(here, b->edges);
        }
        // The absolute value names shifts in both directions. Being true also guarantees that
        // shift_sigmas is present, which the text below relies on when it dereferences it.
        const bool big_shift = v.shift_sigmas && std::fabs(*v.shift_sigmas) >= p.baseline_shift;
        if (v.welch && v.welch->p < kSignificance && big_shift)
            v.findings.push_back(std::string("mean ") + number(d.overall.mean) + " against " +
                                 number(b->overall.mean) + " in the baseline, " + (*v.shift_sigmas > 0 ? "+" : "") +
                                 number(*v.shift_sigmas) + " baseline sigma (named from " + number(p.baseline_shift) +
                                 (v.shift_width ? "; " + number(*v.shift_width * 100) + " % of the limit width" : "") +
                                 "; Welch t " + number(v.welch->t) + ", p " + p_value_text(v.welch->p) + ")");
        // The opening words "sigma ratio" are more than wording: the loop that adds the checks
        // recognises a spread finding by them, so both places must change together.
        if (v.f && v.f->p < kSignificance && (v.f->ratio_of_sds > kSigmaRatio || v.f->ratio_of_sds < 1 / kSigmaRatio))
            v.findings.push_back("sigma ratio " + number(v.f->ratio_of_sds) + " to the baseline's (named beyond " +
                                 number(kSigmaRatio) + " or below " + number(1 / kSigmaRatio) + "; F " +
                                 number(v.f->f) + ", p " + p_value_text(v.f->p) + ")");
        // Kept even without findings, so c.values holds each value compared.
        c.values.push_back(std::move(v));
    }

    const check_rule& rule = check_rule_of("baseline");
    std::size_t named = 0;
    if (c.yield_finding) {
        ++named;
        add_check(p, make_check(check_rule_of("baseline_yield"), "", true,
                                "baseline: yield " + number(c.yield_now * 100) + " % against " +
                                    number(c.yield_before * 100) + " %, " +
                                    number((c.yield_now - c.yield_before) * 100) + " points (p " +
                                    p_value_text(c.yield->p) + ")",
                                kYieldDrop,
                                {{"yield", c.yield_now}, {"baseline_yield", c.yield_before}, {"p", c.yield->p}}));
    }
    // Each finding becomes its own check, so a value whose mean and spread both changed adds two.
    for (const value_change& v : c.values)
        for (const std::string& f : v.findings) {
            ++named;
            std::vector<check_figure> figures = {{"shift", v.shift}};
            if (v.shift_sigmas) figures.push_back({"shift_in_baseline_sigma", *v.shift_sigmas});
            if (v.welch) figures.push_back({"welch_p", v.welch->p});
            if (v.f) figures.push_back({"sd_ratio", v.f->ratio_of_sds});
            // Selects the rule and the threshold that go with the finding: the sigma ratio for a
            // spread, the baseline shift for a mean.
            const bool spread = f.starts_with("sigma ratio");
            add_check(p, make_check(spread ? check_rule_of("baseline_spread") : rule, kValueColumns[v.column].name, true,
                                    std::string("baseline: ") + kValueColumns[v.column].name + " " + f,
                                    spread ? kSigmaRatio : p.baseline_shift, std::move(figures)));
        }
    // Only yield, mean and spread findings count towards named. New failure kinds and changed
    // goldens are recorded in c without adding a check here.
    if (named == 0)
        add_check(p, make_check(rule, "", false,
                                "baseline " + shown_name(before.file) +
                                    ": no significant change large enough to matter (a mean " +
                                    number(p.baseline_shift) + " baseline sigma or more, a sigma ratio beyond " +
                                    number(kSigmaRatio) + ")",
                                p.baseline_shift, {{"values_compared", static_cast<double>(c.values.size())}}));
    // Has to come last: the checks above still read c, and the move empties its lists.
    p.baseline = std::move(c);
}

}  // namespace tavik::otptool
