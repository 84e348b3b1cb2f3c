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
#include "lot_values.h"
#include "process_control.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace st = statistics;

namespace {

constexpr double kSignificance = 0.001;
constexpr double kShiftOfWidth = 0.1, kShiftOfSigma = 0.5, kSigmaRatio = 1.25, kYieldDrop = 0.01;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

// The member at `path` of the summary, or an error naming the file and the path.
const json& member(const json& at, const char* key, const std::string& file, const std::string& path) {
    if (!at.is_object() || !at.contains(key))
        throw input_error(file + ": not a lot summary: " + path + (path.empty() ? "" : ".") + key + " is missing");
    return at[key];
}
double number_at(const json& at, const char* key, const std::string& file, const std::string& path) {
    const json& v = member(at, key, file, path);
    if (!v.is_number()) throw input_error(file + ": not a lot summary: " + path + "." + key + " is not a number");
    return v.get<double>();
}
std::optional<double> optional_at(const json& at, const char* key) {
    if (!at.contains(key) || !at[key].is_number()) return std::nullopt;
    return at[key].get<double>();
}

}  // namespace

const baseline_value* baseline_lot::find(const std::string& name) const {
    for (const baseline_value& v : values)
        if (v.name == name) return &v;
    return nullptr;
}

baseline_lot read_baseline(const std::string& file) {
    const json doc = parse_description(read_description_text(file), file);
    if (!doc.is_object() || !doc.contains("format") || !doc["format"].is_string())
        throw input_error(file + ": not a lot summary (no \"format\"; give the output of otptool lot --json)");
    const std::string format = doc["format"].get<std::string>();
    if (format != kLotSummaryFormat)
        throw input_error(file + ": a lot summary of format '" + format + "'; this otptool reads " +
                          kLotSummaryFormat + " only (run otptool lot --json over that lot again)");
    baseline_lot b;
    b.file = file;
    const json& counts = member(doc, "counts", file, "");
    b.images = static_cast<std::size_t>(number_at(counts, "images", file, "counts"));
    b.ok = static_cast<std::size_t>(number_at(counts, "ok", file, "counts"));
    const json& failures = member(doc, "failures", file, "");
    for (const json& e : member(failures, "by_status_bit", file, "failures"))
        if (e.contains("name") && e["name"].is_string()) b.failure_kinds.push_back(e["name"].get<std::string>());
    for (const json& e : member(failures, "by_section", file, "failures"))
        if (e.contains("label") && e["label"].is_string()) b.failure_kinds.push_back(e["label"].get<std::string>());
    for (const json& g : member(doc, "goldens", file, ""))
        b.goldens.push_back({number_at(g, "r_over_g", file, "goldens[]"), number_at(g, "b_over_g", file, "goldens[]"),
                             number_at(g, "gr_over_gb", file, "goldens[]")});
    const json& values = member(member(doc, "process", file, ""), "values", file, "process");
    for (const auto& [name, v] : values.items()) {
        const std::string path = "process.values." + name;
        baseline_value bv{.name = name};
        bv.overall.n = static_cast<std::size_t>(number_at(v, "n", file, path));
        bv.overall.mean = bv.overall.n > 0 ? number_at(v, "mean", file, path) : 0;
        bv.overall.sd = optional_at(v, "sd");
        bv.sigma_within = optional_at(v, "sigma_within");
        bv.df = static_cast<std::size_t>(optional_at(v, "df").value_or(0));
        bv.limits = {optional_at(v, "lower_limit"), optional_at(v, "upper_limit")};
        const json& h = member(v, "histogram", file, path);
        for (const json& e : member(h, "edges", file, path + ".histogram"))
            if (e.is_number()) bv.edges.push_back(e.get<double>());
        for (const json& c : member(h, "counts", file, path + ".histogram"))
            if (c.is_number()) bv.counts.push_back(c.get<std::size_t>());
        if (!bv.edges.empty() && bv.edges.size() != bv.counts.size() + 1)
            throw input_error(file + ": not a lot summary: " + path + ".histogram has " +
                              std::to_string(bv.edges.size()) + " edges for " + std::to_string(bv.counts.size()) +
                              " counts");
        b.values.push_back(std::move(bv));
    }
    return b;
}

void compare_with_baseline(process_summary& p, const lot_collection& lot, const baseline_lot& before) {
    baseline_comparison c{.lot = before};
    std::size_t ok = 0;
    uint32_t bits = 0;
    std::set<std::array<double, 3>> goldens;
    const std::size_t grg = value_index("golden_rg"), gbg = value_index("golden_bg"), ggb = value_index("golden_grgb");
    for (std::size_t i = 0; i < lot.size(); ++i) {
        const module_summary& m = lot[i];
        if (m.kind == lot_kind::ok) ++ok;
        if (m.otp_status != kNoStatus) bits |= m.otp_status;
        if (lot_collection::has(m.values[grg])) goldens.insert({m.values[grg], m.values[gbg], m.values[ggb]});
    }
    c.yield_now = lot.size() ? static_cast<double>(ok) / static_cast<double>(lot.size()) : 0;
    c.yield_before = before.images ? static_cast<double>(before.ok) / static_cast<double>(before.images) : 0;
    c.yield = st::lower_yield_test({ok, lot.size()}, {before.ok, before.images});
    c.yield_finding = c.yield && c.yield->p < kSignificance && c.yield_before - c.yield_now >= kYieldDrop;
    const auto had = [&](const std::string& kind) {
        return std::find(before.failure_kinds.begin(), before.failure_kinds.end(), kind) != before.failure_kinds.end();
    };
    for (const status_bit_name& b : kStatusBits)
        if ((bits & b.bit) != 0 && !had(b.name)) c.new_failure_kinds.push_back(b.name);
    for (const otp::section_layout& s : otp::kSections) {
        uint32_t section_bits = s.status;
        if (s.id == otp::section_id::white_balance) section_bits |= otp::OTP_ERR_AWB_LIMIT;
        if (s.id == otp::section_id::autofocus) section_bits |= otp::OTP_ERR_AF_RANGE;
        if ((bits & section_bits) != 0 && !had(s.name)) c.new_failure_kinds.push_back(s.name);
    }
    const std::set<std::array<double, 3>> old(before.goldens.begin(), before.goldens.end());
    for (const auto& g : old)
        if (!goldens.contains(g)) c.goldens_gone.push_back(g);
    for (const auto& g : goldens)
        if (!old.contains(g)) c.goldens_new.push_back(g);

    for (const value_distribution& d : p.distributions) {
        const char* name = kValueColumns[d.column].name;
        const baseline_value* b = before.find(name);
        if (!b || d.overall.n == 0 || b->overall.n == 0) continue;
        value_change v{.column = d.column, .before = *b};
        v.shift = d.overall.mean - b->overall.mean;
        if (b->overall.sd && *b->overall.sd > 0) v.shift_sigmas = v.shift / *b->overall.sd;
        if (d.limits.lower && d.limits.upper) v.shift_width = v.shift / (*d.limits.upper - *d.limits.lower);
        if (d.overall.n >= 2 && b->overall.n >= 2) v.welch = st::welch_t_test(d.overall, b->overall);
        v.f = st::variance_ratio_test(d.overall, b->overall);
        if (b->edges.size() >= 2) {
            std::vector<double> here = lot.column(d.column);
            v.here_on_baseline_edges = st::count_into(here, b->edges);
        }
        const bool big_shift = v.shift_width ? std::fabs(*v.shift_width) >= kShiftOfWidth
                                             : v.shift_sigmas && std::fabs(*v.shift_sigmas) >= kShiftOfSigma;
        if (v.welch && v.welch->p < kSignificance && big_shift)
            v.findings.push_back(std::string("mean ") + number(d.overall.mean) + " against " +
                                 number(b->overall.mean) + " in the baseline, " +
                                 (v.shift_width ? number(*v.shift_width * 100) + " % of the limit width"
                                                : number(*v.shift_sigmas) + " baseline sigma") +
                                 " (Welch t " + number(v.welch->t) + ", p " + number(v.welch->p) + ")");
        if (v.f && v.f->p < kSignificance && (v.f->ratio_of_sds > kSigmaRatio || v.f->ratio_of_sds < 1 / kSigmaRatio))
            v.findings.push_back("sigma ratio " + number(v.f->ratio_of_sds) + " to the baseline's (F " +
                                 number(v.f->f) + ", p " + number(v.f->p) + ")");
        c.values.push_back(std::move(v));
    }

    std::size_t named = 0;
    if (c.yield_finding) {
        ++named;
        p.reasons.push_back({"baseline: yield " + number(c.yield_now * 100) + " % against " +
                                 number(c.yield_before * 100) + " % (p " + number(c.yield->p) + ")",
                             verdict_outcome::flag, verdict_topic::baseline});
    }
    for (const value_change& v : c.values)
        for (const std::string& f : v.findings) {
            ++named;
            p.reasons.push_back({std::string("baseline: ") + kValueColumns[v.column].name + " " + f,
                                 verdict_outcome::flag, verdict_topic::baseline});
        }
    if (named > 0) p.flagged = true;
    else
        p.reasons.push_back({"baseline " + before.file + ": no significant change large enough to matter",
                             verdict_outcome::pass, verdict_topic::baseline});
    p.baseline = std::move(c);
}

}  // namespace tavik::otptool
