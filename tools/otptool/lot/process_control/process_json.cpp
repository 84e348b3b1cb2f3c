// SPDX-License-Identifier: Apache-2.0
// The process-control part of the lot's JSON summary, under "process";
// tools/otptool/README.md documents every field. "process.values" is what a
// later run's --baseline reads back.
#include <cstdint>

#include "capped_lists.h"
#include "lot_values.h"
#include "process_control.h"
#include "summary_keys.h"

namespace tavik::otptool {

namespace st = statistics;

namespace {

// An absent number becomes null and its key stays in the document, so a reader finds the same
// fields whether or not a figure could be worked out.
json opt(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

// A figure takes one of two shapes: a plain number, or an object whose "absent" field gives the
// reason in words. Readers have to test the type before using it as a number.
json figure_json(const st::figure& f) {
    if (f.value) return *f.value;
    return {{"absent", st::absence_text(f.why)}};
}

json ppm_json(const st::expected_ppm& e) { return {{"below", figure_json(e.below)}, {"above", figure_json(e.above)}}; }

const char* mode_name(subgroup_mode m) {
    switch (m) {
    case subgroup_mode::date: return "date";
    case subgroup_mode::count: return "count";
    case subgroup_mode::none: return "none";
    }
    // Reached only for a value outside the cases above. With no default in the switch, a compiler
    // can warn when a mode is added without a name here.
    return "";
}

// How many of each list the document holds.
struct json_caps {
    // The subgroups cap also bounds the set-aside lists and the groups by key; the signals cap
    // also bounds the subgroups named within one signal and the verdict's findings.
    std::size_t subgroups, signals;
};
json_caps caps_of(list_extent extent) {
    // SIZE_MAX works as no cap, since an index below a list's size is always below it too; the
    // loops need no separate case for a whole document.
    if (extent == list_extent::whole) return {SIZE_MAX, SIZE_MAX};
    return {kDocumentCaps.subgroups, kDocumentCaps.signals};
}

// A chart's shown points (the shown subgroups'), its count of points and its signals.
json chart_json(const std::vector<st::chart_point>& shown, std::size_t point_count,
                const std::vector<st::chart_signal>& signals, const subgroup_plan& plan, const json_caps& caps) {
    // The caller has already picked the points, so only the signals are cut here. point_count and
    // signal_count carry the full sizes, which is how a reader can tell that a list was shortened.
    json points = json::array();
    for (const st::chart_point& pt : shown)
        points.push_back({{"subgroup", plan.label(pt.subgroup)}, {"n", pt.n}, {"value", pt.value}, {"centre", pt.centre},
                          {"lower", pt.lower}, {"upper", pt.upper}, {"z", opt(pt.z)}});
    json out_signals = json::array();
    for (std::size_t k = 0; k < signals.size() && k < caps.signals; ++k) {
        const st::chart_signal& s = signals[k];
        json groups = json::array();
        // A long run is cut to the same cap as the signals. first, last and subgroup_count come
        // from the signal itself, so its extent is still right when the list of labels is not
        // complete.
        for (std::size_t g = 0; g < s.subgroups.size() && g < caps.signals; ++g) groups.push_back(plan.label(s.subgroups[g]));
        out_signals.push_back({{"rule", st::rule_text(s.rule)},
                               {"side", s.side == st::chart_side::above ? "above" : "below"},
                               {"first", plan.label(s.first)},
                               {"last", plan.label(s.last)},
                               {"subgroup_count", s.subgroups.size()},
                               {"subgroups", groups}});
    }
    return {{"point_count", point_count}, {"points", points},
            {"signal_count", signals.size()}, {"signals", out_signals}};
}

// Null when this trend has no frozen basis. The caller adds the field only for a run against a
// reference, so null there means that this one value has none, while a missing key means that the
// run used no reference.
json frozen_json(const trend& t) {
    if (!t.frozen) return nullptr;
    const st::frozen_basis& f = *t.frozen;
    return {{"reference_lots", f.lots},
            {"reference_subgroups", f.subgroups},
            {"reference_values", f.values},
            {"within_ms", f.within_ms},
            {"df", f.basis.df ? json(*f.basis.df) : json(nullptr)},
            {"subgroup_ms", opt(f.subgroup_ms)},
            {"lot_ms", opt(f.lot_ms)},
            {"subgroup_variance", f.subgroup_variance},
            {"lot_variance", f.lot_variance},
            {"centre_variance", f.centre_variance}};
}

json between_lots_json(const trend& t, const phase_two_reference& against) {
    const between_lot_trend& b = t.between;
    // A trend without a reference still gets an object, with judged false and the reason, so
    // readers should look at "judged" before they expect limits or points.
    if (!b.reference) return {{"judged", false}, {"why", b.not_judged}};
    const st::between_lot_limits limits = st::between_lot_limits_of(*b.reference);
    json points = json::array();
    for (std::size_t i = 0; i < b.points.size(); ++i) {
        const st::between_lot_point& pt = b.points[i];
        // The lots after the reference, this one last (unnamed: it is named once recorded).
        const bool named = b.points.size() == against.later_lots.size() + 1 && i < against.later_lots.size();
        points.push_back({{"lot", named ? json(against.later_lots[i]) : json(nullptr)},
                          {"mean", pt.mean},
                          {"z", pt.z},
                          {"ewma", pt.ewma},
                          {"cusum_upper", pt.cusum_upper},
                          {"cusum_lower", pt.cusum_lower},
                          {"ewma_signal", pt.ewma_signal},
                          {"cusum_signal", pt.cusum_signal}});
    }
    return {{"judged", true},
            {"reference_mean", b.reference->mean},
            {"reference_sd", b.reference->sd},
            {"reference_lots", b.reference->lots},
            {"ewma_lambda", st::kLotEwma.lambda},
            {"ewma_lower", limits.ewma_lower},
            {"ewma_upper", limits.ewma_upper},
            {"cusum_k", st::kLotCusum.k},
            {"cusum_h", limits.cusum_h},
            {"points", points}};
}

json histogram_json(const st::histogram& h) { return {{summary_key::edges, h.edges}, {summary_key::bin_counts, h.counts}}; }

}  // namespace

// Builds everything in a local object and attaches it to doc as the last step, so an exception on
// the way leaves doc as it was. Subgroups, capability, trends, verdict and values are written for
// every run; "against", "groups" and "baseline" are left out altogether when the run has none, not
// set to null.
void add_process_json(json& doc, const process_summary& p, list_extent extent) {
    const json_caps caps = caps_of(extent);
    // Chosen once and used for the subgroup list as well as for every trend's figures and points,
    // so the same subgroups appear throughout and in the same order.
    const std::vector<std::size_t> shown_list = shown_subgroups(p, caps.subgroups);
    json out = json::object();
    // Lists start as explicit arrays because a default json is null: without this an empty list
    // would be written as null instead of [].
    json subgroups = json::array();
    for (const std::size_t g : shown_list) {
        const subgroup_row s = row_of(p, g);
        subgroups.push_back({{summary_key::label, p.plan.label(g)}, {"modules", s.modules}, {"ok", s.ok}});
    }
    // "count" is the number of subgroups in the plan, not the length of the list. "size" has a
    // meaning only when subgroups are formed by a count of modules and is null otherwise.
    out[summary_key::subgroups] = {{"by", mode_name(p.plan.mode)},
                        {"size", p.plan.mode == subgroup_mode::count ? json(p.plan.size) : json(nullptr)},
                        {"count", p.plan.count},
                        {summary_key::list, subgroups},
                        {"in_no_subgroup", {{"no_module_info", p.plan.undated.no_module_info},
                                            {"no_date", p.plan.undated.no_date}}}};
    json capability = json::array();
    for (const capability_row& r : p.capability) {
        const st::capability& c = r.figures;
        // "n" and "observed_n" count over different sets of modules, so each carries its own
        // "over" text; the observed figures should not be set against "n". "normality" is null
        // when the row holds no test result.
        capability.push_back({{summary_key::value, kValueColumns[r.column].name},
                              {summary_key::lower_limit, opt(r.limits.lower)},
                              {summary_key::upper_limit, opt(r.limits.upper)},
                              {summary_key::n, c.n},
                              {"over", kPassedModules},
                              {"observed_n", c.observed_n},
                              {"observed_over", kModulesWithValue},
                              {summary_key::mean, c.mean},
                              {summary_key::sigma_within, figure_json(c.sigma_within)},
                              {summary_key::sigma_overall, figure_json(c.sigma_overall)},
                              {"within_subgroups", c.within_subgroups},
                              {summary_key::cp, figure_json(c.cp)},
                              {summary_key::cpk, figure_json(c.cpk)},
                              {summary_key::pp, figure_json(c.pp)},
                              {summary_key::ppk, figure_json(c.ppk)},
                              {"observed_below", c.observed_below},
                              {"observed_above", c.observed_above},
                              {"observed_ppm", r.observed_ppm},
                              {"expected_ppm_within", ppm_json(c.from_within)},
                              {"expected_ppm_overall", ppm_json(c.from_overall)},
                              {"expected_ppm_trusted", r.expected_trusted},
                              {"normality", r.normality ? json{{"test", "anderson_darling"},
                                                               {"n", r.normality->n},
                                                               {"a2", r.normality->a2},
                                                               {"a2_star", r.normality->a2_star},
                                                               {"p", r.normality->p},
                                                               {"p_below", st::kNormalitySignificance}}
                                                        : json(nullptr)}});
        // Added after the row is pushed, so that the two keys exist only where there is a
        // reference sigma. back() is the row just added, which is why this must stay directly
        // after the push.
        if (r.reference_sigma) {
            capability.back()["sigma_within_reference"] = *r.reference_sigma;
            capability.back()["cpk_against_reference"] = figure_json(r.reference_cpk);
        }
    }
    out[summary_key::capability] = {{"min_cpk", p.min_cpk}, {summary_key::values, capability}};
    json trends = json::array();
    // k is the position of a value among the trends, not its column: points_of takes it, and the
    // group figures further down use the same order. The column is needed only to look up the
    // name.
    for (std::size_t k = 0; k < p.trends.size(); ++k) {
        const trend& t = p.trends[k];
        json per_subgroup = json::array();
        std::vector<st::chart_point> mean_points, sd_points;
        for (const std::size_t g : shown_list) {
            // One call yields the summary and the point on both charts, so the three lists stay in
            // step, entry for entry.
            const subgroup_points shown = points_of(p, k, g);
            const st::summary& s = shown.summary;
            // A subgroup can hold no values for this trend. Its mean is then written as null, so
            // that a reader does not take a number for a measured mean.
            per_subgroup.push_back({{"subgroup", p.plan.label(g)}, {summary_key::n, s.n},
                                    {summary_key::mean, s.n ? json(s.mean) : json(nullptr)}, {summary_key::sd, opt(s.sd)}});
            mean_points.push_back(shown.mean);
            sd_points.push_back(shown.sd);
        }
        // In the order of the passes, which set the most extreme aside first.
        json set_aside = json::array();
        // Here k counts set-aside subgroups and hides the trend's k until the loop ends. The cap
        // keeps the earliest passes; set_aside_count below still gives the full number.
        for (std::size_t k = 0; k < t.set_aside.size() && k < caps.subgroups; ++k) {
            const st::set_aside_subgroup& a = t.set_aside[k];
            set_aside.push_back({{"subgroup", p.plan.label(a.subgroup)},
                                 {"chart", a.chart == st::chart_kind::mean ? "x_bar" : "s"},
                                 {"z", a.z},
                                 {"p", a.p}});
        }
        // For "basis" a frozen reference takes precedence over a baseline, and the lot itself is
        // named only when neither applies. basis_subgroups is what remains after setting aside: 40
        // subgroups with 3 set aside give 37.
        trends.push_back({{summary_key::value, kValueColumns[t.column].name},
                          {"over", kPassedModules},
                          {"modules", t.modules},
                          {"left_out", t.left_out},
                          {"basis", t.frozen ? "reference" : t.basis_from_baseline ? "baseline" : "lot"},
                          {"grand_mean", t.basis.grand_mean},
                          {"sigma_within", t.basis.sigma},
                          {"basis_subgroups", p.plan.count - t.set_aside.size()},
                          {"phase_one_passes", t.passes},
                          {"set_aside_count", t.set_aside.size()},
                          {"set_aside", set_aside},
                          {summary_key::subgroups, per_subgroup},
                          {"x_bar", chart_json(mean_points, p.plan.count, t.mean_signals, p.plan, caps)},
                          {"s", chart_json(sd_points, p.plan.count, t.sd_signals, p.plan, caps)}});
        // Both go onto the trend just pushed, and only for a run against a reference; otherwise
        // the keys are missing.
        if (p.against) {
            trends.back()["frozen"] = frozen_json(t);
            trends.back()["between_lots"] = between_lots_json(t, *p.against);
        }
    }
    out[summary_key::trends] = trends;
    if (p.against)
        out["against"] = {{"reference", p.against->chosen},
                          {"lots", p.against->lots},
                          {"later_lots", p.against->later_lots}};
    // The least probable findings, in the verdict's order.
    const std::vector<st::verdict_finding>& all_findings = p.verdict.findings;
    json findings = json::array();
    // Equal p values are ordered by index, so the ranking is total and the same run gives the same
    // list each time, also where the cap falls between two equal findings.
    for (const std::size_t k : first_ranked(all_findings.size(), caps.signals, [&](std::size_t a, std::size_t b) {
             return all_findings[a].p != all_findings[b].p ? all_findings[a].p < all_findings[b].p : a < b;
         })) {
        const st::verdict_finding& f = all_findings[k];
        // Each trend has two charts, numbered in turn: even for x_bar, odd for s. Chart 5 is
        // therefore the s chart of trend 2. The count of charts below, twice the trends, rests on
        // the same numbering.
        const trend& t = p.trends[f.chart / 2];
        json entry = {{"value", kValueColumns[t.column].name},
                      {"chart", f.chart % 2 == 0 ? "x_bar" : "s"},
                      {"kind", f.kind == st::finding_kind::drift ? "drift" : "point_beyond_widened_limits"},
                      {"first", p.plan.label(f.first)},
                      {"last", p.plan.label(f.last)},
                      {"statistic", f.statistic},
                      {"p", f.p}};
        // Only a drift has a slope; a point beyond the limits gets no such key.
        if (f.kind == st::finding_kind::drift) entry["slope"] = f.slope;
        const finding_size size = size_of(p, f);
        // The measure says what the number is, so it has to be read along with the value, which
        // may be null.
        entry["size"] = {{"measure", size.measure}, {"value", opt(size.value)}};
        findings.push_back(entry);
    }
    // finding_count covers all findings, also those the cap kept out of the list. "not_judged" is
    // null rather than empty when there is nothing to report.
    out["chart_verdict"] = {{"alpha", p.verdict.alpha},     {"points_judged", p.verdict.points_judged},
                            {"charts", p.trends.size() * 2},  {"charts_judged", p.verdict.charts_judged},
                            {"not_judged", p.charts_not_judged.empty() ? json(nullptr) : json(p.charts_not_judged)},
                            {"point_p", p.verdict.point_p}, {"drift_charts", p.verdict.drift_charts},
                            {"drift_p", p.verdict.drift_p}, {"finding_count", all_findings.size()},
                            {"findings", findings}};
    if (p.group_range) {
        json sigmas = json::object();
        // group_sigmas runs parallel to the trends, so the name comes from the trend at the same
        // index. Reordering one without the other would put a sigma under the wrong value.
        for (std::size_t k = 0; k < p.group_sigmas.size(); ++k)
            sigmas[kValueColumns[p.trends[k].column].name] = opt(p.group_sigmas[k]);
        json groups = json::array();
        // Cut by the subgroups cap; "count" below still gives the number of all groups.
        for (const std::size_t shown_group : shown_groups(p, caps.subgroups)) {
            const group_row& g = p.groups[shown_group];
            json values = json::object();
            // The group's means, medians, rest means, shifts and Welch tests share one index, the
            // trend's. Each can be absent on its own and is then null.
            for (std::size_t k = 0; k < g.means.size(); ++k) {
                const std::optional<st::t_test>& w = g.welch[k];
                values[kValueColumns[p.trends[k].column].name] = {
                    {"mean", opt(g.means[k])},
                    {"median", opt(g.medians[k])},
                    {"rest_mean", opt(g.rest_means[k])},
                    {"shift_in_sigma_within", opt(g.shifts[k])},
                    {"welch", w ? json{{"t", w->t}, {"df", w->df}, {"p", w->p}} : json(nullptr)}};
            }
            json yield = nullptr;
            if (g.yield) {
                // The rest is every counted module outside this group. With 100 modules of which
                // 90 are ok, a group of 40 with 30 ok leaves 60 with 60 ok: the difference is 0.75
                // - 1.0 = -0.25, negative because the group yields less. Without a test result the
                // entry stays null and neither division is made.
                const std::size_t rest = p.group_modules - g.modules, rest_ok = p.group_ok - g.ok;
                yield = {{"method", g.yield->method == st::yield_method::fisher_exact ? "fisher_exact" : "pooled_z"},
                         {"difference", static_cast<double>(g.ok) / static_cast<double>(g.modules) -
                                            static_cast<double>(rest_ok) / static_cast<double>(rest)},
                         {"p", g.yield->p}, {"z", opt(g.yield->z)}};
            }
            groups.push_back({{"key", g.key}, {"modules", g.modules}, {"ok", g.ok}, {"values_over", kPassedModules},
                          {"values", values},
                              {"yield_test", yield}, {"findings", g.findings}});
        }
        out["groups"] = {{"first", p.group_range->first}, {"last", p.group_range->last},
                         {"shift_threshold", p.group_shift}, {"welch_p_below", p.group_p},
                         {"sigma_within", sigmas}, {"count", p.groups.size()}, {"list", groups}};
    }
    // No cap applies here: every distribution is written with its full histogram, whatever the
    // extent, so this part is the same in a capped document and a whole one.
    json values = json::object();
    for (const value_distribution& d : p.distributions)
        values[kValueColumns[d.column].name] = {{summary_key::n, d.overall.n},
                                                {"over", kPassedModules},
                                                {summary_key::mean, d.overall.n ? json(d.overall.mean) : json(nullptr)},
                                                {summary_key::sd, opt(d.overall.sd)},
                                                {summary_key::sigma_within, opt(d.sigma_within)},
                                                {"pooled_sd", opt(d.pooled_sd)},
                                                {summary_key::df, d.df},
                                                {summary_key::lower_limit, opt(d.limits.lower)},
                                                {summary_key::upper_limit, opt(d.limits.upper)},
                                                {summary_key::histogram, histogram_json(d.histogram)}};
    out[summary_key::values] = values;
    if (p.baseline) {
        const baseline_comparison& c = *p.baseline;
        json changes = json::array();
        for (const value_change& v : c.values) {
            // This lot's mean is rebuilt from the baseline's mean and the shift, so the three
            // numbers agree: a baseline mean of 2.0 with a shift of 0.25 gives 2.25. A positive
            // shift means that this lot lies higher.
            json entry = {{"value", kValueColumns[v.column].name},
                          {"mean", v.before.overall.mean + v.shift},
                          {"baseline_mean", v.before.overall.mean},
                          {"shift", v.shift},
                          {"shift_in_baseline_sd", opt(v.shift_sigmas)},
                          {"shift_of_limit_width", opt(v.shift_width)}};
            // The Welch and F tests are independent of each other: either can be null while the
            // other has figures.
            entry["welch"] = v.welch ? json{{"t", v.welch->t}, {"df", v.welch->df}, {"p", v.welch->p}} : json(nullptr);
            entry["f"] = v.f ? json{{"sd_ratio", v.f->ratio_of_sds}, {"f", v.f->f}, {"p", v.f->p}} : json(nullptr);
            // Counted on the baseline's bin edges, so the counts can be compared bin by bin with
            // the baseline's histogram. "below" and "above" are kept apart from the bins.
            entry["on_baseline_edges"] = {{"counts", v.here_on_baseline_edges.counts},
                                          {"below", v.here_on_baseline_edges.below},
                                          {"above", v.here_on_baseline_edges.above}};
            entry["findings"] = v.findings;
            changes.push_back(entry);
        }
        // Each golden is three ratios told apart only by position, so the indices here must follow
        // the order in which they are stored.
        json gone = json::array(), added = json::array();
        for (const auto& g : c.goldens_gone) gone.push_back({{"r_over_g", g[0]}, {"b_over_g", g[1]}, {"gr_over_gb", g[2]}});
        for (const auto& g : c.goldens_new) added.push_back({{"r_over_g", g[0]}, {"b_over_g", g[1]}, {"gr_over_gb", g[2]}});
        // The difference is now minus before, so a fall is negative: 0.95 after 0.98 gives -0.03.
        // It is written even when there is no test, in which case only "p" is null.
        json yield = {{"now", c.yield_now},
                      {"before", c.yield_before},
                      {"difference", c.yield_now - c.yield_before},
                      {"p", c.yield ? json(c.yield->p) : json(nullptr)},
                      {"joins_verdict", c.yield_finding}};
        out["baseline"] = {{"file", c.lot.file},           {"images", c.lot.images},
                           {"shift_threshold", p.baseline_shift},
                           {"yield", yield},               {"values", changes},
                           {"new_failure_kinds", c.new_failure_kinds},
                           {"goldens_gone", gone},         {"goldens_new", added}};
    }
    // Replaces whatever doc held under this key.
    doc[summary_key::process] = out;
}

}  // namespace tavik::otptool
