// SPDX-License-Identifier: Apache-2.0
// The lot's process control worked out from the collection: subgroups,
// capability per limited value, X̄ and S charts of the key values with their
// signals and the lot-wide verdict, groups by a byte range, the values'
// distributions for a later comparison, and what of it joins the verdict.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "lot_values.h"
#include "process_control.h"
#include "statistics/descriptive.h"

namespace tavik::otptool {

namespace st = statistics;

namespace {

constexpr std::size_t kMinGroupModules = 30;
constexpr double kSignificance = 0.001;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

// Every value of a column with its module's subgroup.
struct column_values {
    std::vector<double> all;
    std::vector<double> grouped;  // those of modules in a subgroup
    std::vector<std::size_t> subgroup_of;
};
column_values values_of(const lot_collection& lot, std::size_t column, const subgroup_plan& plan) {
    column_values out;
    for (std::size_t i = 0; i < lot.size(); ++i) {
        const float v = lot[i].values[column];
        if (!lot_collection::has(v)) continue;
        out.all.push_back(v);
        if (plan.of_module[i] == kNoSubgroup) continue;
        out.grouped.push_back(v);
        out.subgroup_of.push_back(plan.of_module[i]);
    }
    return out;
}

std::vector<st::summary> subgroup_summaries(const column_values& v, std::size_t subgroups) {
    std::vector<st::summary> out = st::summarise_subgroups(v.grouped, v.subgroup_of);
    out.resize(subgroups);
    return out;
}

const limited_value* limit_of(const std::vector<limited_value>& limits, std::size_t column) {
    for (const limited_value& l : limits)
        if (l.column == column) return &l;
    return nullptr;
}

std::optional<double> width_of(const st::spec_limits& l) {
    if (!l.lower || !l.upper) return std::nullopt;
    return *l.upper - *l.lower;
}

void judge_capability(process_summary& p) {
    std::size_t judged = 0;
    for (const capability_row& row : p.capability) {
        const char* name = kValueColumns[row.column].name;
        const bool within = row.figures.cpk.value.has_value();
        const st::figure& index = within ? row.figures.cpk : row.figures.ppk;
        if (!index.value) {
            p.reasons.push_back({std::string("capability of ") + name + ": no Cpk or Ppk (" +
                                     st::absence_text(index.why) + ")",
                                 verdict_outcome::not_judged, verdict_topic::capability});
            continue;
        }
        ++judged;
        if (*index.value < p.min_cpk) {
            p.flagged = true;
            p.reasons.push_back({std::string("capability of ") + name + ": " + (within ? "Cpk " : "Ppk ") +
                                     number(*index.value) + " below " + number(p.min_cpk),
                                 verdict_outcome::flag, verdict_topic::capability});
        }
    }
    if (judged > 0 && std::none_of(p.capability.begin(), p.capability.end(), [&](const capability_row& r) {
            const st::figure& i = r.figures.cpk.value ? r.figures.cpk : r.figures.ppk;
            return i.value && *i.value < p.min_cpk;
        }))
        p.reasons.push_back({"capability: " + std::to_string(judged) + " limited values at Cpk (or Ppk) of at least " +
                                 number(p.min_cpk),
                             verdict_outcome::pass, verdict_topic::capability});
}

void judge_trends(process_summary& p) {
    const st::lot_verdict& v = p.verdict;
    // One reason per chart and kind of finding: its subgroups and its largest statistic.
    for (std::size_t c = 0; c < p.trends.size() * 2; ++c) {
        const trend& t = p.trends[c / 2];
        const std::string name = std::string(kValueColumns[t.column].name) + (c % 2 == 0 ? " X-bar" : " S");
        std::vector<const st::verdict_finding*> points;
        for (const st::verdict_finding& f : v.findings) {
            if (f.chart != c) continue;
            p.flagged = true;
            if (f.kind == st::finding_kind::drift)
                p.reasons.push_back({"trend: " + name + " drifts " + (f.slope > 0 ? "+" : "") + number(f.slope) +
                                         " per subgroup from " + p.plan.labels[f.first] + " to " +
                                         p.plan.labels[f.last] + " (t " + number(f.statistic) + ", p " + number(f.p) +
                                         " < " + number(v.drift_p) + ")",
                                     verdict_outcome::flag, verdict_topic::control_charts, c});
            else
                points.push_back(&f);
        }
        if (points.empty()) continue;
        const st::verdict_finding* most = points.front();
        std::string where;
        for (const st::verdict_finding* f : points) {
            if (std::fabs(f->statistic) > std::fabs(most->statistic)) most = f;
            if (points.size() <= 3) where += (where.empty() ? "" : ", ") + p.plan.labels[f->first];
        }
        if (points.size() > 3)
            where = p.plan.labels[points.front()->first] + " ... " + p.plan.labels[points.back()->first];
        p.reasons.push_back({"trend: " + name + " " +
                                 (points.size() == 1 ? std::string("point") : std::to_string(points.size()) + " points") +
                                 " beyond the widened limits (" + where + "; largest z " + number(most->statistic) +
                                 ", p " + number(most->p) + " < " + number(v.point_p) + ")",
                             verdict_outcome::flag, verdict_topic::control_charts, c});
    }
    if (v.findings.empty())
        p.reasons.push_back({"control charts: no point beyond the widened limits and no drift over " +
                                 std::to_string(v.points_judged) + " points of " + std::to_string(p.trends.size() * 2) +
                                 " charts (lot-wide false-alarm rate " + number(v.alpha * 100) + " %)",
                             verdict_outcome::pass, verdict_topic::control_charts});
}

void assess_groups(process_summary& p, const lot_collection& lot, const std::vector<limited_value>& limits,
                   const std::vector<std::size_t>& key_columns) {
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
    for (group_row& g : p.groups) {
        if (g.modules < kMinGroupModules) continue;
        g.yield = st::lower_yield_test({g.ok, g.modules}, {total_ok - g.ok, total - g.modules});
        if (g.yield && g.yield->p < kSignificance)
            g.findings.push_back("yield " + number(100.0 * g.ok / g.modules) + " % against " +
                                 number(100.0 * (total_ok - g.ok) / (total - g.modules)) + " % for the rest (p " +
                                 number(g.yield->p) + ")");
    }
    for (std::size_t k = 0; k < key_columns.size(); ++k) {
        const std::size_t column = key_columns[k];
        std::vector<std::vector<double>> per_group(p.groups.size());
        st::accumulator all;
        for (std::size_t i = 0; i < lot.size(); ++i) {
            const float v = lot[i].values[column];
            if (group_of[i] == kNoSubgroup || !lot_collection::has(v)) continue;
            per_group[group_of[i]].push_back(v);
            all.add(v);
        }
        const st::summary whole = all.result();
        // The yardstick of a mean difference: a quarter of the limit width, or 3 σ̂.
        std::optional<double> yardstick;
        std::string yardstick_text;
        const limited_value* l = limit_of(limits, column);
        if (l && width_of(l->limits)) {
            yardstick = *width_of(l->limits) / 4;
            yardstick_text = "a quarter of the limit width, " + number(*yardstick);
        } else {
            // σ̂ pooled within the groups: the spread between groups, which is
            // what is tested, would otherwise widen its own yardstick.
            std::vector<st::summary> groups;
            for (const std::vector<double>& values : per_group) groups.push_back(st::summarise(values));
            if (const std::optional<st::pooled_sigma> pooled = st::pool_within_subgroups(groups); pooled && pooled->sigma > 0) {
                yardstick = 3 * pooled->sigma;
                yardstick_text = "3 sigma-hat within groups, " + number(*yardstick);
            }
        }
        for (std::size_t g = 0; g < p.groups.size(); ++g) {
            group_row& row = p.groups[g];
            const st::summary own = st::summarise(per_group[g]);
            row.means.push_back(own.n > 0 ? std::optional<double>(own.mean) : std::nullopt);
            row.medians.push_back(st::median(per_group[g]));
            if (row.modules < kMinGroupModules || own.n == 0 || own.n == whole.n || !yardstick) continue;
            const double rest = (whole.mean * static_cast<double>(whole.n) - own.mean * static_cast<double>(own.n)) /
                                static_cast<double>(whole.n - own.n);
            if (std::fabs(own.mean - rest) > *yardstick)
                row.findings.push_back(std::string(kValueColumns[column].name) + " mean " + number(own.mean) +
                                       " against " + number(rest) + " for the rest, apart by more than " +
                                       yardstick_text);
        }
    }
    std::size_t named = 0;
    for (const group_row& g : p.groups)
        for (const std::string& f : g.findings) {
            p.flagged = true;
            ++named;
            p.reasons.push_back({"group " + g.key + " (" + std::to_string(g.modules) + " modules): " + f,
                                 verdict_outcome::flag, verdict_topic::groups});
        }
    if (named == 0)
        p.reasons.push_back({"groups by bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + ": " +
                                 std::to_string(p.groups.size()) + " groups, none apart from the rest",
                             verdict_outcome::pass, verdict_topic::groups});
}

}  // namespace

void compare_with_baseline(process_summary& p, const lot_collection& lot, const baseline_lot& before);

process_summary assess_process(const lot_collection& lot, const process_inputs& in) {
    process_summary p;
    p.min_cpk = in.min_cpk;
    p.plan = plan_subgroups(lot, in.mode, in.subgroup_size);
    p.subgroups.resize(p.plan.labels.size());
    for (std::size_t g = 0; g < p.plan.labels.size(); ++g) p.subgroups[g].label = p.plan.labels[g];
    for (std::size_t i = 0; i < lot.size(); ++i) {
        if (p.plan.of_module[i] == kNoSubgroup) continue;
        subgroup_row& row = p.subgroups[p.plan.of_module[i]];
        ++row.modules;
        if (lot[i].kind == lot_kind::ok) ++row.ok;
    }
    const std::size_t subgroups = p.plan.labels.size();

    // The values a later comparison needs: the key values and the limited ones.
    std::vector<std::size_t> key_columns;
    for (const char* name : kKeyValues) key_columns.push_back(value_index(name));
    std::vector<std::size_t> described = key_columns;
    for (const limited_value& l : in.limits)
        if (std::find(described.begin(), described.end(), l.column) == described.end()) described.push_back(l.column);

    for (const std::size_t column : described) {
        const column_values v = values_of(lot, column, p.plan);
        const std::vector<st::summary> per_subgroup = subgroup_summaries(v, subgroups);
        value_distribution d{.column = column, .overall = st::summarise(v.all)};
        if (const std::optional<st::pooled_sigma> pooled = st::pool_within_subgroups(per_subgroup)) {
            d.sigma_within = pooled->sigma;
            d.pooled_sd = pooled->pooled_sd;
            d.df = pooled->d;
        }
        if (const limited_value* l = limit_of(in.limits, column)) d.limits = l->limits;
        const std::size_t bins = std::clamp<std::size_t>(static_cast<std::size_t>(std::sqrt(v.all.size())), 8, 40);
        d.histogram = st::make_histogram(v.all, bins);
        p.distributions.push_back(std::move(d));
        if (const limited_value* l = limit_of(in.limits, column))
            p.capability.push_back({column, l->limits, st::assess_capability(v.all, per_subgroup, l->limits)});
        if (std::find(key_columns.begin(), key_columns.end(), column) == key_columns.end()) continue;
        trend t{.column = column, .subgroups = per_subgroup};
        // Always the lot's own basis: a baseline's would flag every subgroup of a
        // lot whose mean moved, one change named once per day; the baseline
        // comparison below names it once.
        const std::optional<st::chart_basis> basis = st::lot_basis(per_subgroup);
        const st::chart_basis used = basis ? *basis : st::chart_basis{0, 0};
        t.mean = st::mean_chart(per_subgroup, used);
        t.sd = st::sd_chart(per_subgroup, used);
        t.mean_signals = st::find_signals(t.mean);
        t.sd_signals = st::find_signals(t.sd);
        p.trends.push_back(std::move(t));
    }
    std::vector<st::control_chart> charts;
    for (const trend& t : p.trends) {
        charts.push_back(t.mean);
        charts.push_back(t.sd);
    }
    p.verdict = st::judge_lot(charts);

    judge_capability(p);
    judge_trends(p);
    if (in.group_range) {
        p.group_range = in.group_range;
        assess_groups(p, lot, in.limits, key_columns);
    }
    if (in.baseline) compare_with_baseline(p, lot, *in.baseline);
    return p;
}

}  // namespace tavik::otptool
