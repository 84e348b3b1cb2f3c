// SPDX-License-Identifier: Apache-2.0
// The process-control part of the lot's text summary: capability, the
// subgroups, every chart signal and verdict finding, the groups and the
// comparison with the baseline.
#include <cstdarg>
#include <algorithm>
#include <cstdio>

#include "figure_text.h"
#include "input_file.h"
#include "capped_lists.h"
#include "lot_values.h"
#include "process_control.h"

namespace tavik::otptool {

namespace st = statistics;

namespace {

// Turns a finished process_summary into aligned plain text, one string per part, with no state
// shared between the parts. Each part builds its tables from printf patterns: figures that may be
// absent become strings first, so a column holds either a number or "-" at the same width. Most
// figures are read from the summary as they stand, while the subgroup table asks row_of and
// points_of for its rows and cells as it prints them. Long lists stop at the limits in kTextCaps
// and end with a count of what was left out. process_text joins the parts at the end.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // One call yields at most 511 characters, since vsnprintf cuts longer text to fit the buffer.
    // Text that can grow with the lot is therefore built from several calls joined with +=.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string fig(const st::figure& f) { return f.value ? format("%.4g", *f.value) : "-"; }
// The pattern must take exactly one double. The format attribute checks literal patterns only at
// the direct calls of format, so a wrong pattern handed in here meets no check on this line.
std::string opt(const std::optional<double>& v, const char* pattern = "%.6g") { return v ? format(pattern, *v) : "-"; }

std::string mode_text(const subgroup_plan& plan) {
    switch (plan.mode) {
    case subgroup_mode::date: return "production day";
    case subgroup_mode::count: return format("%zu consecutive modules", plan.size);
    case subgroup_mode::none: return "none (the whole lot)";
    }
    // Reached only when the mode is none of the three enumerators. Without a default label, a new
    // enumerator needs its own case here, else its text is empty.
    return "";
}

std::string capability_text(const process_summary& p) {
    if (p.capability.empty()) return "capability: no value has a limit\n";
    std::string out = format("capability (subgroups: %s; Cpk at least %.4g)\n", mode_text(p.plan).c_str(), p.min_cpk);
    out += format("  (n to ppm(Ppk) and the A-D test over %s; below, above, of and ppm seen over %s)\n", kPassedModules,
                  kModulesWithValue);
    out += format("  %-20s %11s %11s %7s %11s %11s %9s %9s %9s %9s %9s %7s %7s %7s %10s %10s %10s %9s %9s\n", "value",
                  "lower", "upper", "n", "mean", "sigma-hat", "overall", "Cp", "Cpk", "Pp", "Ppk", "below", "above", "of",
                  "ppm(Cpk)", "ppm(Ppk)", "ppm seen", "A-D A*2", "A-D p");
    // Notes are gathered apart while the rows are written, so that the table is not broken up by
    // them. They follow it at the return, the untrusted figures before the absent ones.
    std::string absent, untrusted;
    for (const capability_row& r : p.capability) {
        const st::capability& c = r.figures;
        // An expected figure the normality test does not back is marked with "*".
        const auto ppm = [&](const st::expected_ppm& e) {
            // The dash needs both sides absent. With one side absent the other stands alone, the
            // missing one counting as 0: 12 below and 30 above give "42", or "42*" when untrusted,
            // and 30 above alone gives "30".
            if (!e.below.value && !e.above.value) return std::string("-");
            return format("%.3g", e.below.value.value_or(0) + e.above.value.value_or(0)) + (r.expected_trusted ? "" : "*");
        };
        // The sigma columns are wider than the others: "overall" is the overall sigma.
        out += format("  %-20s %11s %11s %7zu %11.6g %11s %9s %9s %9s %9s %7s %7zu %7zu %7zu %10s %10s %10s %9s %9s\n",
                      kValueColumns[r.column].name, opt(r.limits.lower).c_str(), opt(r.limits.upper).c_str(), c.n,
                      c.mean, fig(c.sigma_within).c_str(), fig(c.sigma_overall).c_str(), fig(c.cp).c_str(),
                      fig(c.cpk).c_str(), fig(c.pp).c_str(), fig(c.ppk).c_str(), c.observed_below, c.observed_above,
                      c.observed_n, ppm(c.from_within).c_str(), ppm(c.from_overall).c_str(),
                      significant(r.observed_ppm, 3).c_str(),
                      r.normality ? significant(r.normality->a2_star, 3).c_str() : "-",
                      r.normality ? p_value_text(r.normality->p).c_str() : "-");
        // The note reads r.normality without testing it, so a row may be marked untrusted only
        // when it carries a normality result. The table row above does test it, as a trusted row
        // may have none.
        if (!r.expected_trusted)
            untrusted += format("    %s: * expected ppm not trustworthy: the values fail the Anderson-Darling test of "
                                "normality (A*2 %s, p %s < %s); %s ppm seen\n",
                                kValueColumns[r.column].name, significant(r.normality->a2_star, 3).c_str(),
                                p_value_text(r.normality->p).c_str(), significant(st::kNormalitySignificance).c_str(),
                                significant(r.observed_ppm, 3).c_str());
        // The absent figures of a value, one line per reason.
        std::vector<std::pair<st::absence, std::string>> why;
        // The first element is spelled std::pair because it alone fixes the element type of the
        // list; the braced ones after it are converted to that type. The pointers avoid copying
        // the figures.
        for (const auto& [label, f] : {std::pair{"Cp", &c.cp}, {"Cpk", &c.cpk}, {"Pp", &c.pp}, {"Ppk", &c.ppk}}) {
            if (f->value) continue;
            // Figures that share a reason are merged into one entry, in order of first appearance:
            // if Cp and Pp are absent for the same reason, the note names "Cp, Pp" once. The
            // reason is captured by an initialiser because f is a structured binding.
            auto same = std::find_if(why.begin(), why.end(), [reason = f->why](const auto& w) { return w.first == reason; });
            if (same == why.end()) why.push_back({f->why, label});
            else same->second += std::string(", ") + label;
        }
        for (const auto& [reason, labels] : why)
            absent += format("    %s: %s absent: %s\n", kValueColumns[r.column].name, labels.c_str(), st::absence_text(reason));
    }
    return out + untrusted + absent + "  (below, above and ppm seen: every module with the value; ppm(Cpk), ppm(Ppk) expected from a normal spread)\n";
}

std::string subgroups_text(const process_summary& p) {
    std::string out = format("subgroups (%s): %zu\n", mode_text(p.plan).c_str(), p.plan.count);
    // These modules carry kNoSubgroup in a plan by day, so they are in no row of the table below.
    // The line comes before the early return so that a lot without one usable date still says why
    // it has no subgroups.
    if (const auto& u = p.plan.undated; u.no_module_info + u.no_date > 0)
        out += format("  in no subgroup: %zu modules (%zu without decoded module information, %zu whose date bytes "
                      "form no date)\n",
                      u.no_module_info + u.no_date, u.no_module_info, u.no_date);
    if (p.plan.count == 0) return out;
    out += format("  %-12s %7s %8s", "subgroup", "modules", "yield");
    for (const trend& t : p.trends) out += format(" %16s", kValueColumns[t.column].name);
    out += "\n";
    const std::vector<std::size_t> shown = shown_subgroups(p, kTextCaps.subgroups);
    for (const std::size_t g : shown) {
        const subgroup_row s = row_of(p, g);
        // A subgroup without modules prints a yield of 0.00% instead of dividing by zero.
        out += format("  %-12s %7zu %7.2f%%", p.plan.label(g).c_str(), s.modules,
                      s.modules ? 100.0 * static_cast<double>(s.ok) / static_cast<double>(s.modules) : 0.0);
        for (std::size_t k = 0; k < p.trends.size(); ++k) {
            // points_of uses the trend's kept summaries when there is one for each subgroup, and
            // otherwise sums the values again from the lot. For day subgroups that second way
            // walks the whole lot for a single cell, so more rows or columns here can cost much
            // time.
            const st::summary x = points_of(p, k, g).summary;
            // The pair takes 8 + 1 + 7 = 16 characters, the width of the heading and of the lone
            // dash. n counts only passed values, so a subgroup with modules can still show a dash.
            out += x.n == 0 ? format(" %16s", "-") : format(" %8.5g/%-7s", x.mean, opt(x.sd, "%.2g").c_str());
        }
        out += "\n";
    }
    // The remainder is taken from the cap and not from shown.size(), so it relies on
    // shown_subgroups returning a full cap of rows whenever the plan has more.
    if (p.plan.count > kTextCaps.subgroups)
        out += format("  ... and %zu more (every subgroup in --figures-csv)\n", p.plan.count - kTextCaps.subgroups);
    out += std::string("  (each value: subgroup mean/standard deviation over ") + kPassedModules + ")\n";
    return out;
}

// The Phase I passes: the subgroups set aside per value, and the values
// left out of the charts because their section did not pass.
std::string phase_one_text(const process_summary& p) {
    std::string set_aside, left_out;
    for (const trend& t : p.trends) {
        const char* name = kValueColumns[t.column].name;
        // Each entry ends in a comma, and the last one is removed after the loop. This comes
        // before the test of set_aside, so a value with nothing set aside is still listed here.
        if (t.left_out > 0) left_out += format(" %s %zu,", name, t.left_out);
        if (t.set_aside.empty()) continue;
        // The count subtracts list entries, so a subgroup must appear once in set_aside: 3 entries
        // among 40 subgroups read as "37 of 40".
        set_aside += format("  %s: limits from %zu of %zu subgroups; set aside", name, p.plan.count - t.set_aside.size(),
                            p.plan.count);
        for (std::size_t k = 0; k < t.set_aside.size() && k < kTextCaps.subgroups; ++k) {
            const st::set_aside_subgroup& a = t.set_aside[k];
            set_aside += format(" %s (%s z %+.4g, p %.3g)", p.plan.label(a.subgroup).c_str(),
                                a.chart == st::chart_kind::mean ? "X-bar" : "S", a.z, a.p);
        }
        if (t.set_aside.size() > kTextCaps.subgroups)
            set_aside += format(" and %zu more", t.set_aside.size() - kTextCaps.subgroups);
        set_aside += "\n";
    }
    bool own = false;  // some value charted around the lot's own Phase I basis
    for (const trend& t : p.trends) own = own || !t.frozen;
    // "No subgroup set aside" is said only if at least one trend is not frozen. When all are
    // frozen, or there are no trends, the heading is left out, since no limits were taken from
    // this lot.
    std::string out = set_aside.empty() ? (own ? "Phase I limits: no subgroup set aside\n" : "")
                                        : "Phase I limits: subgroups beyond the widened limits set aside, the centre "
                                          "line and sigma-hat taken again from the rest\n" + set_aside;
    if (!left_out.empty()) {
        left_out.pop_back();
        out += "left out of the charts, their section not passed:" + left_out + "\n";
    }
    return out;
}

std::string signals_text(const process_summary& p) {
    std::size_t total = 0;
    std::string lines;
    for (const trend& t : p.trends)
        for (const auto& [chart, signals] : {std::pair{"X-bar", &t.mean_signals}, {"S", &t.sd_signals}})
            for (const st::chart_signal& s : *signals) {
                // Signals past the cap are still counted, because the heading and the "more" line
                // need the full total. The heading is therefore put together after this loop.
                if (++total > kTextCaps.signals) continue;
                std::string groups;
                for (std::size_t k = 0; k < s.subgroups.size() && k < kTextCaps.members; ++k)
                    groups += " " + p.plan.label(s.subgroups[k]);
                // The cut list still names where the signal ends: 12 subgroups under a cap of 8
                // would print eight labels, then "and 4 more to" and the label of s.last.
                if (s.subgroups.size() > kTextCaps.members)
                    groups += format(" and %zu more to %s", s.subgroups.size() - kTextCaps.members,
                                     p.plan.label(s.last).c_str());
                lines += format("  %-16s %-5s %-34s %-5s", kValueColumns[t.column].name, chart, st::rule_text(s.rule),
                                s.side == st::chart_side::above ? "above" : "below") +
                         groups + "\n";
            }
    if (total > kTextCaps.signals) lines += format("  ... and %zu more\n", total - kTextCaps.signals);
    std::string out = format("control-chart signals (Western Electric rules and the trend rule): %zu\n", total) + lines;
    const st::lot_verdict& v = p.verdict;
    if (!p.charts_not_judged.empty())
        out += format("lot-wide findings: no chart judged (0 points of %zu charts): %s\n", p.trends.size() * 2,
                      p.charts_not_judged.c_str());
    else
        out += format("lot-wide findings at a false-alarm rate of %.3g %% (%zu points of %zu charts judged, flagged "
                      "below p %.3g; %zu drifts tested, below p %.3g): %zu\n",
                      v.alpha * 100, v.points_judged, v.charts_judged, v.point_p, v.drift_charts, v.drift_p,
                      v.findings.size());
    out += phase_one_text(p);
    if (p.against) {
        std::size_t frozen = 0;
        for (const trend& t : p.trends) frozen += t.frozen ? 1 : 0;
        out += format("  (charts of %zu of %zu values frozen from the reference %s: %zu lots, %zu recorded after it)\n",
                      frozen, p.trends.size(), p.against->chosen.c_str(), p.against->lots.size(),
                      p.against->later_lots.size());
    }
    // Only the first trend is asked, and its answer is printed for all charts, so the flag has to
    // be the same in every trend. The test for empty must come first, as front() needs an element.
    if (!p.trends.empty() && p.trends.front().basis_from_baseline)
        out += "  (charts around the baseline's grand mean and sigma-hat)\n";
    return out;
}

std::string groups_text(const process_summary& p) {
    if (!p.group_range) return "";
    std::string out = format("groups by module-information bytes %zu-%zu: %zu\n", p.group_range->first,
                             p.group_range->last, p.groups.size());
    out += format("  %-12s %7s %8s", "key", "modules", "yield");
    for (const trend& t : p.trends) out += format(" %16s", kValueColumns[t.column].name);
    out += "\n";
    for (const std::size_t g : shown_groups(p, kTextCaps.subgroups)) {
        const group_row& r = p.groups[g];
        out += format("  %-12s %7zu %7.2f%%", r.key.c_str(), r.modules, 100.0 * r.ok / r.modules);
        // The cells follow r.means while the heading follows p.trends, so both need the same
        // values in the same order. A median is read whenever its mean is present, so the two must
        // be set together.
        for (std::size_t k = 0; k < r.means.size(); ++k)
            out += r.means[k] ? format(" %8.5g/%-7.5g", *r.means[k], *r.medians[k]) : format(" %16s", "-");
        out += r.findings.empty() ? "\n" : "  <- named in the verdict\n";
    }
    if (p.groups.size() > kTextCaps.subgroups)
        out += format("  ... and %zu more (every group in --figures-csv)\n", p.groups.size() - kTextCaps.subgroups);
    out += format("  (each value: group mean/median over %s; a group is named when its mean is %s sigma-hat within\n"
                  "   groups or more from the other groups' and Welch's p is below %s)\n",
                  kPassedModules, significant(p.group_shift).c_str(), significant(p.group_p, 3).c_str());
    return out;
}

std::string baseline_text(const process_summary& p) {
    if (!p.baseline) return "";
    const baseline_comparison& c = *p.baseline;
    std::string out = format("against the baseline %s (%zu images; the values over %s; a mean named from %s baseline "
                             "sigma):\n",
                             shown_name(c.lot.file).c_str(), c.lot.images, kPassedModules,
                             significant(p.baseline_shift).c_str());
    // Yields are fractions, scaled here to percent: 0.953 now and 0.981 before print as 95.30 %
    // against 98.10 % (-2.80 points). Without a yield test the p value is a dash and the method
    // reads "no test".
    out += format("  yield %.2f %% against %.2f %% (%+.2f points), p %s (one-sided, %s)\n", c.yield_now * 100,
                  c.yield_before * 100, (c.yield_now - c.yield_before) * 100,
                  c.yield ? p_value_text(c.yield->p).c_str() : "-",
                  !c.yield ? "no test" : c.yield->method == st::yield_method::fisher_exact ? "Fisher's exact test"
                                                                                          : "pooled z");
    out += format("  %-20s %11s %11s %9s %9s %9s %9s %9s %9s\n", "value", "mean", "baseline", "shift/sd", "%width",
                  "Welch p", "sd ratio", "F p", "");
    // The lot's own mean is rebuilt as the baseline mean plus the shift: 0.5 and +0.02 print 0.52.
    // shift_width is a fraction too, so 0.05 shows as 5 under "%width".
    for (const value_change& v : c.values)
        out += format("  %-20s %11.6g %11.6g %9s %9s %9s %9s %9s %s\n", kValueColumns[v.column].name,
                      v.before.overall.mean + v.shift, v.before.overall.mean, opt(v.shift_sigmas, "%.3g").c_str(),
                      opt(v.shift_width ? std::optional<double>(*v.shift_width * 100) : std::nullopt, "%.3g").c_str(),
                      v.welch ? p_value_text(v.welch->p).c_str() : "-",
                      v.f ? format("%.3g", v.f->ratio_of_sds).c_str() : "-", v.f ? p_value_text(v.f->p).c_str() : "-",
                      v.findings.empty() ? "" : "<- named in the verdict");
    out += "  new failure kinds:";
    if (c.new_failure_kinds.empty()) out += " none";
    for (const std::string& k : c.new_failure_kinds) out += " " + k;
    out += "\n";
    // "Unchanged" needs both lists to be empty; otherwise only the points gone and new are listed,
    // and those in common are not mentioned.
    if (c.goldens_gone.empty() && c.goldens_new.empty()) out += "  golden points: unchanged\n";
    for (const auto& g : c.goldens_gone) out += format("  golden point gone: r/g %.6g b/g %.6g gr/gb %.6g\n", g[0], g[1], g[2]);
    for (const auto& g : c.goldens_new) out += format("  golden point new: r/g %.6g b/g %.6g gr/gb %.6g\n", g[0], g[1], g[2]);
    return out;
}

}  // namespace

std::string process_text(const process_summary& p) {
    // Every part that is printed ends its own last line, so the added "\n" makes a blank line
    // between parts. The two optional parts are tested here as well as inside their functions,
    // else an empty part would leave a stray blank line.
    return capability_text(p) + "\n" + subgroups_text(p) + "\n" + signals_text(p) +
           (p.group_range ? "\n" + groups_text(p) : "") + (p.baseline ? "\n" + baseline_text(p) : "");
}

}  // namespace tavik::otptool
