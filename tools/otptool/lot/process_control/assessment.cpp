// SPDX-License-Identifier: Apache-2.0
// The lot's process control worked out from the collection: subgroups,
// capability per limited value, X̄ and S charts of the key values with their
// signals and the lot-wide verdict, groups by a byte range, the values'
// distributions for a later comparison, and what of it joins the verdict.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "capped_lists.h"
#include "figure_text.h"
#include "input_file.h"
#include "lot_statistics.h"
#include "lot_values.h"
#include "process_control.h"
#include "statistics/between_lot.h"
#include "statistics/descriptive.h"
#include "utf8_text.h"

namespace tavik::otptool {

namespace st = statistics;

bool freeze_trend(trend& t, const phase_two_reference& reference);

namespace {

constexpr std::size_t kMinGroupModules = 30;
constexpr double kSignificance = 0.001;  // a group's yield against the rest's

std::string number(double v) { return significant(v); }

// A described column, gathered in one pass in list order: the values whose
// section passed the driver (as the lot holds them), their summary over the
// lot and by subgroup, and for a limited value every module's value (the
// counts beyond a limit). The running sums see the values in list order.
struct column_pass {
    std::vector<float> passed;
    std::vector<float> all;  // limited values only
    std::size_t with_value = 0;
    st::summary overall;
    std::vector<st::summary> per_subgroup;  // one per subgroup, empty where none
};
column_pass gather_column(const lot_collection& lot, const subgroup_plan& plan, std::size_t column, bool keep_all) {
    column_pass out;
    out.passed.reserve(lot.size());
    if (keep_all) out.all.reserve(lot.size());
    out.per_subgroup.reserve(plan.count);
    st::accumulator overall;
    std::vector<st::accumulator> sums;
    // By date or for the lot as one, one block of every subgroup over the
    // whole lot; runs of N, each block over its own modules.
    const bool runs = plan.mode == subgroup_mode::count;
    const std::size_t block = runs ? kSummaryBlock : std::max<std::size_t>(plan.count, 1);
    for (std::size_t at = 0; at == 0 || at < plan.count; at += block) {
        const std::size_t end = std::min(plan.count, at + block);
        sums.assign(end - at, st::accumulator{});
        const auto [from, to] = modules_of(plan, at, end);
        for (std::size_t i = from; i < to; ++i) {
            const module_summary& m = lot[i];
            if (!has_value(m, column)) continue;
            ++out.with_value;
            const float v = m.values[column];
            if (keep_all) out.all.push_back(v);
            if (!passed_value(m, column)) continue;
            out.passed.push_back(v);
            overall.add(v);
            if (const uint32_t g = plan.subgroup_of(i); g != kNoSubgroup) sums[g - at].add(v);
        }
        for (const st::accumulator& a : sums) out.per_subgroup.push_back(a.result());
    }
    out.overall = overall.result();
    return out;
}

// The scale of the one ranking rule over a population: its median and
// 1.4826 x MAD (none without spread).
axis_scale rank_scale(std::vector<double> values) { return scale_of(describe(values)); }

// The most extreme of `candidates` (module, value) by the one ranking rule:
// |x - median| / (1.4826 x MAD), then path; at most kDocumentCaps.drivers.
std::vector<named_module> most_extreme(const lot_collection& lot, std::vector<std::pair<std::size_t, double>> candidates,
                                       const axis_scale& scale, const std::string& subgroup) {
    const auto distance = [&](double v) { return std::fabs(v - scale.centre); };
    std::sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
        if (distance(a.second) != distance(b.second)) return distance(a.second) > distance(b.second);
        return lot.path_less(a.first, b.first) || (!lot.path_less(b.first, a.first) && a.first < b.first);
    });
    std::vector<named_module> out;
    for (std::size_t k = 0; k < candidates.size() && k < kDocumentCaps.drivers; ++k) {
        const auto& [module, v] = candidates[k];
        out.push_back({utf8_repaired(lot.path(module)), v,
                       scale.unit ? std::optional<double>(distance(v) / *scale.unit) : std::nullopt, subgroup});
    }
    return out;
}

// Points into the caller's vector, so the result is valid only while that vector is unchanged.
// Null means that the column has no limits.
const limited_value* limit_of(const std::vector<limited_value>& limits, std::size_t column) {
    for (const limited_value& l : limits)
        if (l.column == column) return &l;
    return nullptr;
}

std::string modules_phrase(const std::vector<named_module>& modules) {
    std::string out;
    for (std::size_t k = 0; k < modules.size() && k < kTextCaps.drivers; ++k)
        out += (out.empty() ? "" : ", ") + shown_name(modules[k].path) + " " + number(modules[k].value);
    if (modules.size() > kTextCaps.drivers) out += " and more";
    return out;
}

// What drives a low index: the passed modules on the side of the limit it
// is taken from, the most extreme first.
struct limit_drivers {
    bool upper;  // the index is taken from the upper limit
    std::vector<named_module> modules;
};
limit_drivers capability_drivers(const lot_collection& lot, const capability_row& row) {
    const st::capability& c = row.figures;
    const double to_upper = row.limits.upper ? (*row.limits.upper - c.mean) : INFINITY;
    const double to_lower = row.limits.lower ? (c.mean - *row.limits.lower) : INFINITY;
    const bool upper = to_upper < to_lower;
    std::vector<double> passed;
    std::vector<std::pair<std::size_t, double>> side;
    for (std::size_t i = 0; i < lot.size(); ++i) {
        if (!passed_value(lot[i], row.column)) continue;
        const double v = lot[i].values[row.column];
        passed.push_back(v);
        if (upper ? v > c.mean : v < c.mean) side.push_back({i, v});
    }
    return {upper, most_extreme(lot, std::move(side), rank_scale(std::move(passed)), "")};
}

void judge_capability(process_summary& p, const lot_collection& lot) {
    const check_rule& rule = check_rule_of("capability");
    std::size_t judged = 0, low = 0;

    for (const capability_row& row : p.capability) {
        const char* name = kValueColumns[row.column].name;
        const bool within = row.figures.cpk.value.has_value() || row.figures.cpk.why == st::absence::below_range ||
                            row.figures.cpk.why == st::absence::above_range;
        const st::figure& index = within ? row.figures.cpk : row.figures.ppk;
        if (index.why == st::absence::below_range) {
            ++low;
            add_check(p, make_check(rule, name, true,
                                    std::string("capability of ") + name + ": " + (within ? "Cpk " : "Ppk ") +
                                        st::absence_text(index.why) + ", below " + number(p.min_cpk),
                                    p.min_cpk, {{"n", static_cast<double>(row.figures.n)}}));
            continue;
        }
        if (index.why == st::absence::above_range) {
            ++judged;
            continue;
        }
        if (!index.value) {
            verdict_check c = make_check(rule, name, false,
                                         std::string("capability of ") + name + ": no Cpk or Ppk (" +
                                             st::absence_text(index.why) + ")",
                                         p.min_cpk, {{"n", static_cast<double>(row.figures.n)}});
            c.judged = false;
            c.why = st::absence_text(index.why);
            add_check(p, std::move(c));
            continue;
        }
        ++judged;
        if (*index.value < p.min_cpk) {
            ++low;
            limit_drivers drivers = capability_drivers(lot, row);
            std::string sentence = std::string("capability of ") + name + ": " + (within ? "Cpk " : "Ppk ") +
                                   number(*index.value) + " below " + number(p.min_cpk) + " over " +
                                   std::to_string(row.figures.n) + " modules whose section passed";
            if (!drivers.modules.empty())
                sentence += std::string("; most extreme toward the ") + (drivers.upper ? "upper" : "lower") +
                            " limit: " + modules_phrase(drivers.modules);
            verdict_check c = make_check(rule, name, true, std::move(sentence), p.min_cpk,
                                         {{within ? "cpk" : "ppk", *index.value}, {"n", static_cast<double>(row.figures.n)}});
            c.modules = std::move(drivers.modules);
            add_check(p, std::move(c));
        }
    }
    if (judged > 0 && low == 0)
        add_check(p, make_check(rule, "", false,
                                "capability: " + std::to_string(judged) +
                                    " limited values at Cpk (or Ppk) of at least " + number(p.min_cpk),
                                p.min_cpk, {{"values_judged", static_cast<double>(judged)}}));
}

const char* side_of(double z) { return z > 0 ? "above" : "below"; }

// The modules of a flagged point's subgroup that drive it, the most extreme
// first: on an X̄ point those on its side of the lot's median, on an S point all.
std::vector<named_module> point_drivers(const lot_collection& lot, const process_summary& p, const trend& t,
                                        const st::verdict_finding& f, const axis_scale& scale) {
    const bool mean = f.chart % 2 == 0;
    std::vector<std::pair<std::size_t, double>> in;
    for (std::size_t i = 0; i < lot.size(); ++i) {
        if (p.plan.subgroup_of(i) != f.first || !passed_value(lot[i], t.column)) continue;
        const double v = lot[i].values[t.column];
        if (mean && (f.statistic > 0 ? v <= scale.centre : v >= scale.centre)) continue;
        in.push_back({i, v});
    }
    return most_extreme(lot, std::move(in), scale, p.plan.label(f.first));
}

// The point of a finding beyond the widened limits; none for a drift.
const st::chart_point* finding_point(const process_summary& p, const st::verdict_finding& f) {
    const auto first = p.verdict.findings.begin();
    const auto end = first + static_cast<std::ptrdiff_t>(p.finding_points.size());
    const auto at = std::lower_bound(first, end, f, [](const st::verdict_finding& a, const st::verdict_finding& b) {
        return a.chart != b.chart ? a.chart < b.chart : a.first < b.first;
    });
    if (f.kind == st::finding_kind::drift || at == end || at->chart != f.chart || at->first != f.first) return nullptr;
    return &p.finding_points[static_cast<std::size_t>(at - first)];
}

// What a trend keeps of its value's subgroups, and how many points the
// charts around the lot's first basis (over every subgroup) judge: that
// count only sets how wide the limits are.
std::size_t start_trend(trend& t, const std::vector<st::summary>& subgroups) {
    if (subgroups.size() <= kKeptSubgroups) t.subgroups = subgroups;
    for (const st::summary& s : subgroups) {
        t.modules += s.n;
        t.pairs = t.pairs || s.n >= 2;
        t.spread = t.spread || (s.sd && *s.sd > 0);
    }
    t.lot_mean = st::lot_mean_of(subgroups);
    const std::optional<st::chart_basis> basis = st::lot_basis(subgroups);
    const st::chart_basis used = basis ? *basis : st::chart_basis{0, 0};
    return st::judged_point_count(st::mean_chart(subgroups, used)) + st::judged_point_count(st::sd_chart(subgroups, used));
}

// A key value's charts: their basis (the reference's, or by the Phase I
// passes), their signals, and their points counted into the verdict.
void chart_trend(process_summary& p, std::size_t k, const std::optional<phase_two_reference>& against,
                 double point_p) {
    trend& t = p.trends[k];
    std::vector<st::summary> subgroups = summaries_of(p, k, 0, p.plan.count);
    if (!against || !freeze_trend(t, *against)) {
        st::phase_one_charts limits = st::phase_one(subgroups, point_p);
        t.basis = limits.mean.basis;
        t.set_aside = std::move(limits.set_aside);
        t.passes = limits.passes;
    }
    const value_charts charts(std::move(subgroups), t);
    t.mean_signals = st::find_signals(charts.mean);
    t.sd_signals = st::find_signals(charts.sd);
    st::count_chart(p.verdict, charts.mean);
    st::count_chart(p.verdict, charts.sd);
}

// Each subgroup's largest |z| on the chart so far, for the capped lists.
void note_largest(std::vector<double>& largest, const st::control_chart& chart) {
    for (std::size_t g = 0; g < chart.size(); ++g)
        if (const std::optional<double> z = chart.point(g).z; z && std::isfinite(*z))
            largest[g] = std::max(largest[g], std::fabs(*z));
}

// Each chart judged with the lot-wide thresholds, one value's at a time,
// and the subgroups ranked for the capped lists while the charts are at hand.
void judge_charts(process_summary& p) {
    st::chart_findings found;
    std::vector<uint8_t> flagged(p.plan.count, 0);  // set aside or beyond the widened limits
    std::vector<double> largest(p.plan.count, -1);  // -1: no standardised point
    for (std::size_t k = 0; k < p.trends.size(); ++k) {
        for (const st::set_aside_subgroup& a : p.trends[k].set_aside) flagged[a.subgroup] = 1;
        const value_charts charts = charts_of(p, k);
        for (const auto& [chart, index] : {std::pair{&charts.mean, 2 * k}, std::pair{&charts.sd, 2 * k + 1}}) {
            const std::size_t before = found.points.size();
            st::judge_chart(p.verdict, *chart, index, found);
            for (std::size_t i = before; i < found.points.size(); ++i)
                p.finding_points.push_back(chart->point(found.points[i].first));
            note_largest(largest, *chart);
        }
    }
    for (const st::verdict_finding& f : found.points) flagged[f.first] = 1;
    st::add_findings(p.verdict, std::move(found));
    p.ranked_subgroups = rank_subgroups(flagged, largest);
}

// Each day's (or the lot's) modules and how many of them are good.
void count_subgroups(process_summary& p, const lot_collection& lot) {
    p.subgroups.resize(p.plan.count);
    for (std::size_t i = 0; i < lot.size(); ++i) {
        if (p.plan.of_module[i] == kNoSubgroup) continue;
        subgroup_row& row = p.subgroups[p.plan.of_module[i]];
        ++row.modules;
        if (lot[i].kind == lot_kind::ok) ++row.ok;
    }
}

// Why no chart point could be judged.
std::string no_chart_reason(const process_summary& p) {
    if (p.trends.empty()) return "no value is charted";
    if (p.plan.count == 0)
        return p.plan.mode == subgroup_mode::date ? "no module has a production date (module information decoded)"
                                                  : "the lot has no modules";
    if (p.plan.count == 1)
        return "the lot is one subgroup (--subgroup none or one production day): no other subgroup to judge it against";
    bool two = false, spread = false;
    for (const trend& t : p.trends) {
        two = two || t.pairs;
        spread = spread || t.spread;
    }
    if (!two)
        return p.plan.mode == subgroup_mode::count
                   ? "every subgroup holds one module (--subgroup 1): no spread within subgroups to judge by"
                   : "no subgroup holds two modules (one module a day): no spread within subgroups to judge by";
    if (!spread) return "no value varies within a subgroup";
    return "no subgroup can be judged";
}

std::string size_text(const finding_size& s) {
    if (!s.value) return "";
    return (std::string(s.measure) == "sd_ratio" ? number(*s.value) + " " : (*s.value > 0 ? "+" : "") + number(*s.value) + " ") +
           s.text + ", ";
}

verdict_check charted(std::size_t chart, verdict_check c) {
    c.chart = chart;
    return c;
}

void judge_trends(process_summary& p, const lot_collection& lot) {
    const st::lot_verdict& v = p.verdict;
    if (v.points_judged == 0) {
        p.charts_not_judged = no_chart_reason(p);
        verdict_check c = make_check(check_rule_of("control_charts"), "", false,
                                     "control charts: not judged, 0 points of " + std::to_string(p.trends.size() * 2) +
                                         " charts: " + p.charts_not_judged,
                                     v.alpha, {{"points_judged", 0}, {"charts_judged", 0}});
        c.judged = false;
        c.why = p.charts_not_judged;
        add_check(p, std::move(c));
        return;
    }
    // One check per chart and kind of finding: its subgroups and its largest statistic.
    for (std::size_t c = 0; c < p.trends.size() * 2; ++c) {
        const trend& t = p.trends[c / 2];
        const char* value = kValueColumns[t.column].name;
        const std::string chart = c % 2 == 0 ? "x_bar" : "s";
        const std::string name = std::string(value) + (c % 2 == 0 ? " X-bar" : " S");
        std::vector<const st::verdict_finding*> points;
        for (const st::verdict_finding& f : v.findings) {
            if (f.chart != c) continue;
            if (f.kind == st::finding_kind::drift)
                add_check(p, charted(c, make_check(check_rule_of("chart_drift"), value, true,
                                        "trend: " + name + " drifts " + (f.slope > 0 ? "+" : "") + number(f.slope) +
                                            " per subgroup (" + (f.slope > 0 ? "rising" : "falling") + ") from " +
                                            p.plan.label(f.first) + " to " + p.plan.label(f.last) + " (" +
                                            size_text(size_of(p, f)) + "t " + number(f.statistic) + ", p " +
                                            p_value_text(f.p) + " < " + number(v.drift_p) + ")",
                                        v.drift_p, {{"slope", f.slope}, {"t", f.statistic}, {"p", f.p}})));
            else
                points.push_back(&f);
        }
        if (points.empty()) continue;
        std::vector<double> passed;
        for (std::size_t i = 0; i < lot.size(); ++i)
            if (passed_value(lot[i], t.column)) passed.push_back(lot[i].values[t.column]);
        const axis_scale scale = rank_scale(std::move(passed));
        const st::verdict_finding* most = points.front();
        for (const st::verdict_finding* f : points)
            if (std::fabs(f->statistic) > std::fabs(most->statistic)) most = f;
        std::string where;
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (points.size() > 3 && k > 0 && k + 1 < points.size()) {
                if (k == 1) where += " ...";
                continue;
            }
            where += std::string(where.empty() ? "" : ", ") + p.plan.label(points[k]->first) + " " +
                     side_of(points[k]->statistic);
        }
        verdict_check check = make_check(check_rule_of("chart_point"), std::string(value) + ":" + chart, true, "",
                                         v.point_p,
                                         {{"points", static_cast<double>(points.size())},
                                          {"largest_z", most->statistic},
                                          {"p", most->p}});
        check.chart = c;
        const std::vector<named_module> largest = point_drivers(lot, p, t, *most, scale);
        check.modules = largest;
        // The other points' drivers until the list is full: each costs a pass over the lot.
        for (const st::verdict_finding* f : points) {
            if (check.modules.size() >= kDocumentCaps.signals) break;
            if (f != most)
                for (named_module& m : point_drivers(lot, p, t, *f, scale)) check.modules.push_back(std::move(m));
        }
        check.sentence = "trend: " + name + " " +
                         (points.size() == 1 ? std::string("point") : std::to_string(points.size()) + " points") +
                         " beyond the widened limits (" + where + "; largest " + size_text(size_of(p, *most)) + "z " +
                         number(most->statistic) + ", p " + p_value_text(most->p) + " < " + number(v.point_p) + ")" +
                         (largest.empty() ? std::string()
                                          : "; most extreme in " + p.plan.label(most->first) + ": " +
                                                modules_phrase(largest));
        add_check(p, std::move(check));
    }
    if (v.findings.empty()) {
        std::size_t set_aside = 0;
        for (const trend& t : p.trends) set_aside += t.set_aside.size();
        add_check(p, make_check(check_rule_of("control_charts"), "", false,
                                "control charts: no point beyond the widened limits and no drift over " +
                                    std::to_string(v.points_judged) + " points of " + std::to_string(v.charts_judged) +
                                    " charts judged (lot-wide false-alarm rate " + number(v.alpha * 100) + " %)",
                                v.alpha,
                                {{"points_judged", static_cast<double>(v.points_judged)},
                                 {"charts_judged", static_cast<double>(v.charts_judged)},
                                 {"drift_charts", static_cast<double>(v.drift_charts)},
                                 {"set_aside", static_cast<double>(set_aside)}}));
    }
}

void assess_groups(process_summary& p, const lot_collection& lot, const std::vector<std::size_t>& key_columns) {
    const byte_range r = *p.group_range;
    const std::size_t info_first = 1;  // module_info[0] is image byte 1
    // The key of each module, then the groups in key order.
    const auto key_of = [&](const module_summary& m) {
        std::string key;
        char hex[3];
        for (std::size_t b = r.first; b <= r.last; ++b) {
            std::snprintf(hex, sizeof hex, "%02x", m.module_info[b - info_first]);
            key += hex;
        }
        return key;
    };
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < lot.size(); ++i)
        if (lot[i].has_module_info) index.emplace(key_of(lot[i]), 0);
    for (auto& [key, at] : index) {
        at = p.groups.size();
        p.groups.push_back({.key = key});
    }
    std::vector<uint32_t> group_of(lot.size(), kNoSubgroup);
    for (std::size_t i = 0; i < lot.size(); ++i) {
        const module_summary& m = lot[i];
        if (!m.has_module_info) continue;
        const std::size_t g = index[key_of(m)];
        group_of[i] = static_cast<uint32_t>(g);
        ++p.groups[g].modules;
        if (m.kind == lot_kind::ok) ++p.groups[g].ok;
    }
    std::size_t total = 0, total_ok = 0;
    for (const group_row& g : p.groups) {
        total += g.modules;
        total_ok += g.ok;
    }
    p.group_modules = total;
    p.group_ok = total_ok;
    for (group_row& g : p.groups) {
        if (g.modules < kMinGroupModules) continue;
        g.yield = st::lower_yield_test({g.ok, g.modules}, {total_ok - g.ok, total - g.modules});
        if (g.yield && g.yield->p < kSignificance)
            g.findings.push_back("yield " + number(100.0 * g.ok / g.modules) + " % against " +
                                 number(100.0 * (total_ok - g.ok) / (total - g.modules)) + " % for the rest (p " +
                                 p_value_text(g.yield->p) + ")");
    }
    // Each key value's groups against the rest of the lot: the shift of the
    // mean in σ̂ pooled within the groups (the spread between groups, which
    // is what is tested, would otherwise widen its own yardstick), and
    // Welch's t of the group against the other groups together. A group is
    // named when its shift is of a size that matters and no chance of the
    // lot: Bonferroni over every group and value judged, as the charts'
    // verdict. Named groups leave the rest one at a time, the one of largest
    // |t| first, so that one station far off does not make the others look
    // apart from a rest it pulls.
    // Each value's values by group are held only until their medians are
    // taken, so that a lot holds one value's at a time.
    std::vector<std::vector<std::optional<double>>> medians;
    std::vector<std::vector<st::accumulator>> gathered;
    std::vector<std::vector<st::summary>> summaries;
    std::size_t tests = 0;
    for (const std::size_t column : key_columns) {
        std::vector<std::vector<double>> per_group(p.groups.size());
        std::vector<st::accumulator>& sums = gathered.emplace_back(p.groups.size());
        for (std::size_t i = 0; i < lot.size(); ++i) {
            if (group_of[i] == kNoSubgroup || !passed_value(lot[i], column)) continue;
            const double v = lot[i].values[column];
            per_group[group_of[i]].push_back(v);
            sums[group_of[i]].add(v);
        }
        std::vector<std::optional<double>>& value_medians = medians.emplace_back();
        for (const std::vector<double>& values : per_group) value_medians.push_back(st::median(values));
        std::vector<st::summary>& own = summaries.emplace_back();
        for (const st::accumulator& a : sums) own.push_back(a.result());
        const std::optional<st::pooled_sigma> pooled = st::pool_within_subgroups(own);
        p.group_sigmas.push_back(pooled && pooled->sigma > 0 ? std::optional(pooled->sigma) : std::nullopt);
        for (std::size_t g = 0; g < p.groups.size(); ++g)
            if (p.groups[g].modules >= kMinGroupModules && own[g].n >= 2 && p.group_sigmas.back()) ++tests;
    }
    p.group_p = tests > 0 ? st::kLotFalseAlarmRate / static_cast<double>(tests) : 0;
    for (std::size_t k = 0; k < key_columns.size(); ++k) {
        const std::vector<st::summary>& own = summaries[k];
        for (std::size_t g = 0; g < p.groups.size(); ++g) {
            group_row& row = p.groups[g];
            row.means.push_back(own[g].n > 0 ? std::optional<double>(own[g].mean) : std::nullopt);
            row.medians.push_back(medians[k][g]);
            row.rest_means.push_back(std::nullopt);
            row.shifts.push_back(std::nullopt);
            row.welch.push_back(std::nullopt);
        }
        const std::optional<double> sigma = p.group_sigmas[k];
        if (!sigma) continue;
        std::vector<bool> named(p.groups.size(), false);
        for (;;) {
            // The rest of group g: the groups not named, before g merged with
            // those after it; a pass costs a few merges a group.
            std::vector<st::accumulator> after(p.groups.size() + 1);
            for (std::size_t g = p.groups.size(); g-- > 0;) {
                after[g] = after[g + 1];
                if (!named[g]) after[g].merge(gathered[k][g]);
            }
            st::accumulator before;
            std::optional<std::size_t> most;
            for (std::size_t g = 0; g < p.groups.size(); ++g) {
                st::accumulator rest = before;
                rest.merge(after[g + 1]);
                if (!named[g]) before.merge(gathered[k][g]);
                group_row& row = p.groups[g];
                const st::summary others = rest.result();
                if (named[g] || row.modules < kMinGroupModules || own[g].n < 2 || others.n < 2) continue;
                row.rest_means[k] = others.mean;
                row.shifts[k] = (own[g].mean - others.mean) / *sigma;
                row.welch[k] = st::welch_t_test(own[g], others);
                const std::optional<st::t_test>& w = row.welch[k];
                if (!w || !(w->p < p.group_p) || !(std::fabs(*row.shifts[k]) >= p.group_shift)) continue;
                if (!most || std::fabs(w->t) > std::fabs(p.groups[*most].welch[k]->t)) most = g;
            }
            if (!most) break;
            named[*most] = true;
            group_row& row = p.groups[*most];
            const st::t_test& w = *row.welch[k];
            row.findings.push_back(std::string(kValueColumns[key_columns[k]].name) + " mean " + number(*row.means[k]) +
                                   " against " + number(*row.rest_means[k]) + " for the rest, " +
                                   (*row.shifts[k] > 0 ? "+" : "") + number(*row.shifts[k]) +
                                   " sigma-hat within groups (named from " + number(p.group_shift) + "; Welch t " +
                                   number(w.t) + ", p " + p_value_text(w.p) + " < " + number(p.group_p) + ")");
        }
    }
    std::size_t named = 0;
    for (const group_row& g : p.groups)
        for (const std::string& f : g.findings) {
            ++named;
            add_check(p, make_check(check_rule_of("group"), g.key, true,
                                    "group " + g.key + " (" + std::to_string(g.modules) + " modules): " + f,
                                    p.group_shift, {{"modules", static_cast<double>(g.modules)}}));
        }
    if (named == 0)
        add_check(p, make_check(check_rule_of("group"), "", false,
                                "groups by bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + ": " +
                                    std::to_string(p.groups.size()) + " groups, none apart from the rest by " +
                                    number(p.group_shift) + " sigma-hat or more",
                                p.group_shift, {{"groups", static_cast<double>(p.groups.size())}}));
}

}  // namespace

finding_size size_of(const process_summary& p, const st::verdict_finding& f) {
    const double sigma = p.trends[f.chart / 2].basis.sigma;
    if (f.kind == st::finding_kind::drift)
        return {"slope_in_sigma_within", "sigma-hat per subgroup", sigma > 0 ? std::optional(f.slope / sigma) : std::nullopt};
    const st::chart_point* point = finding_point(p, f);
    if (f.chart % 2 == 0)
        return {"shift_in_sigma_within", "sigma-hat",
                point && sigma > 0 ? std::optional((point->value - point->centre) / sigma) : std::nullopt};
    return {"sd_ratio", "of the expected sd",
            point && point->centre > 0 ? std::optional(point->value / point->centre) : std::nullopt};
}

void compare_with_baseline(process_summary& p, const lot_collection& lot, const baseline_lot& before);
void judge_between_lots(process_summary& p, const phase_two_reference& reference);
void capability_against_reference(process_summary& p);

void add_check(process_summary& p, verdict_check c) {
    p.flagged = p.flagged || c.flagged;
    p.checks.push_back(std::move(c));
}

process_summary assess_process(const lot_collection& lot, const process_inputs& in) {
    process_assessment a(lot, in);
    a.plan();
    for (std::size_t k = 0; k < a.values(); ++k) a.describe(k);
    return a.finish();
}

// The values a later comparison needs: the key values and the limited ones.
process_assessment::process_assessment(const lot_collection& lot, const process_inputs& in) : lot_(lot), in_(in) {
    for (const char* name : kKeyValues) key_columns_.push_back(value_index(name));
    described_ = key_columns_;
    for (const limited_value& l : in.limits)
        if (std::find(described_.begin(), described_.end(), l.column) == described_.end()) described_.push_back(l.column);
    figures_.resize(described_.size());
}

void process_assessment::plan() {
    p_.lot = &lot_;
    p_.min_cpk = in_.min_cpk;
    p_.group_shift = in_.group_shift;
    p_.baseline_shift = in_.baseline_shift;
    p_.plan = plan_subgroups(lot_, in_.mode, in_.subgroup_size);
    if (p_.plan.mode != subgroup_mode::count) count_subgroups(p_, lot_);
}

void process_assessment::describe(std::size_t k) {
    const std::size_t column = described_[k];
    const limited_value* limited = limit_of(in_.limits, column);
    column_pass v = gather_column(lot_, p_.plan, column, limited != nullptr);
    column_figures& f = figures_[k];
    value_distribution& d = f.distribution;
    d = {.column = column, .overall = v.overall};
    if (const std::optional<st::pooled_sigma> pooled = st::pool_within_subgroups(v.per_subgroup)) {
        d.sigma_within = pooled->sigma;
        d.pooled_sd = pooled->pooled_sd;
        d.df = pooled->d;
    }
    if (limited) d.limits = limited->limits;
    const std::size_t bins = std::clamp<std::size_t>(static_cast<std::size_t>(std::sqrt(v.passed.size())), 8, 40);
    d.histogram = st::make_histogram(std::span<const float>(v.passed), bins);
    if (std::find(key_columns_.begin(), key_columns_.end(), column) != key_columns_.end()) {
        trend t{.column = column, .left_out = v.with_value - v.passed.size()};
        f.first_points = start_trend(t, v.per_subgroup);
        f.charted = std::move(t);
    }
    if (!limited) return;
    capability_row row{column, limited->limits,
                       st::assess_capability(std::span<const float>(v.passed), v.per_subgroup, limited->limits,
                                             std::span<const float>(v.all))};
    // The normality test's copies of the values are made once the
    // subgroups' summaries and every module's value are let go: a lot of a
    // million subgroups would otherwise hold them all.
    v.per_subgroup = {};
    v.all = {};
    const st::capability& c = row.figures;
    if (c.observed_n > 0)
        row.observed_ppm = 1e6 * static_cast<double>(c.observed_below + c.observed_above) / static_cast<double>(c.observed_n);
    row.normality = st::anderson_darling_normal(st::spread_over_resolution(std::span<const float>(v.passed)));
    row.expected_trusted = !row.normality || !(row.normality->p < st::kNormalitySignificance);
    f.capability = std::move(row);
}

// The values as floats; a limited value's every module's value beside
// them, then the normality test's sorted copy and its terms (two doubles);
// the subgroups' summaries with runs of N modules, which may be as many as
// the modules (by day they are few).
std::size_t process_assessment::bytes_per_module(std::size_t k) const {
    const std::size_t size = in_.subgroup_size;
    const std::size_t subgroups = in_.mode == subgroup_mode::count ? (sizeof(st::summary) + size - 1) / size : 0;
    const bool limited = limit_of(in_.limits, described_[k]) != nullptr;
    const std::size_t gathered = sizeof(float) * (limited ? 2 : 1) + subgroups;
    return limited ? std::max(gathered, sizeof(float) + 2 * sizeof(double)) : gathered;
}

process_summary process_assessment::finish() {
    process_summary& p = p_;
    std::size_t first_points = 0;  // judged on the first charts, whose basis is every subgroup
    for (column_figures& f : figures_) {
        p.distributions.push_back(std::move(f.distribution));
        if (f.capability) p.capability.push_back(std::move(*f.capability));
        if (!f.charted) continue;
        first_points += f.first_points;
        p.trends.push_back(std::move(*f.charted));
    }
    figures_.clear();
    // Always the lot's own basis, as a Phase I study takes it: a baseline's
    // would flag every subgroup of a lot whose mean moved, one change named
    // once per day; the baseline comparison below names it once.
    const double point_p = st::point_threshold(first_points);
    // Against a reference, the between-lot charts take their share of the
    // lot-wide false-alarm rate and the X̄ and S verdict the rest. The
    // charts are counted, then judged, one value at a time: a lot of a
    // million subgroups never holds two values' subgroups at once.
    p.verdict = st::lot_verdict{in_.against ? st::kLotFalseAlarmRate * (1 - st::kBetweenLotShare) : st::kLotFalseAlarmRate,
                                0, 0, 0, 0, 0, {}};
    for (std::size_t k = 0; k < p.trends.size(); ++k) chart_trend(p, k, in_.against, point_p);
    st::set_thresholds(p.verdict);
    judge_charts(p);
    if (in_.against) {
        p.against = in_.against;
        capability_against_reference(p);
    }

    judge_capability(p, lot_);
    judge_trends(p, lot_);
    if (in_.against) judge_between_lots(p, *in_.against);
    if (in_.group_range) {
        p.group_range = in_.group_range;
        assess_groups(p, lot_, key_columns_);
    }
    if (in_.baseline) compare_with_baseline(p, lot_, *in_.baseline);
    return std::move(p);
}

}  // namespace tavik::otptool
