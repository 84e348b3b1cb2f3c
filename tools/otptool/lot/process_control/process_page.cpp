// SPDX-License-Identifier: Apache-2.0
// The process-control panels of the lot page: capability, the X̄ and S
// charts of the key values with their limits and every signal marked, the
// groups, and this lot's distributions over the baseline's.
#include <algorithm>
#include <cmath>

#include "capped_lists.h"
#include "html_text.h"
#include "lot_values.h"
#include "process_control.h"
#include "report_panels.h"
#include "svg_drawing.h"

namespace tavik::otptool {

namespace st = statistics;

namespace {

constexpr double kW = 440, kH = 220, kLeft = 64, kRight = 12, kTop = 14, kBottom = 36;
constexpr const char* kSignal = "#cf222e";
// Beyond this many subgroups a chart is drawn in this many bins.
constexpr std::size_t kChartBins = 400;

std::string num(double v) { return escape_html(svg_number(v, std::fabs(v) >= 100 ? 2 : 6)); }
std::string cell(const std::string& html) { return "<td class=\"number\">" + html + "</td>"; }
std::string fig(const st::figure& f) {
    return f.value ? num(*f.value) : "<span title=\"" + escape_html(st::absence_text(f.why)) + "\">\u2013</span>";
}
std::string opt(const std::optional<double>& v) { return v ? num(*v) : "\u2013"; }

std::string open_svg(const std::string& name, const std::string& label) {
    return "<svg class=\"lot-chart\" data-chart=\"" + escape_html(name) + "\" role=\"img\" aria-label=\"" +
           escape_html(label) + "\" width=\"" + svg_number(kW) + "\" height=\"" + svg_number(kH) + "\" viewBox=\"0 0 " +
           svg_number(kW) + " " + svg_number(kH) + "\">";
}

std::string line(double x0, double y0, double x1, double y1, const std::string& attrs) {
    return "<line x1=\"" + svg_number(x0) + "\" y1=\"" + svg_number(y0) + "\" x2=\"" + svg_number(x1) + "\" y2=\"" +
           svg_number(y1) + "\" " + attrs + "/>";
}

std::string polyline(const std::vector<std::pair<double, double>>& pts, const std::string& attrs) {
    if (pts.size() < 2) return "";
    std::string p;
    for (const auto& [x, y] : pts) p += svg_number(x) + "," + svg_number(y) + " ";
    return "<polyline fill=\"none\" points=\"" + p + "\" " + attrs + "/>";
}

// What one column of a chart draws: a point, or a bin of consecutive points
// on a chart of more than kChartBins (their range of values, their lowest
// lower and highest upper limit).
struct chart_column {
    std::size_t first = 0, last = 0;  // the points, by index
    double low = INFINITY, high = -INFINITY, centre = 0, lower = INFINITY, upper = -INFINITY;
    double wide_low = INFINITY, wide_high = -INFINITY;
    bool marked = false, found = false;
    double mark = 0;  // the value of the marked point farthest from the centre
};

std::vector<chart_column> chart_columns(const st::control_chart& chart,
                                        const std::vector<std::optional<st::widened_limits>>& widened,
                                        const std::vector<bool>& marked, const std::vector<bool>& found) {
    const std::size_t n = chart.points.size(), bins = std::min(n, kChartBins);
    std::vector<chart_column> out;
    std::size_t last_bin = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const st::chart_point& p = chart.points[i];
        if (p.n == 0 || (chart.kind == st::chart_kind::sd && p.n < 2)) continue;
        const std::size_t bin = n <= kChartBins ? i : i * bins / n;
        if (out.empty() || bin != last_bin) out.push_back({.first = i, .centre = p.centre});
        last_bin = bin;
        chart_column& c = out.back();
        c.last = i;
        c.low = std::min(c.low, p.value);
        c.high = std::max(c.high, p.value);
        c.lower = std::min(c.lower, p.lower);
        c.upper = std::max(c.upper, p.upper);
        if (widened[i]) {
            c.wide_low = std::min(c.wide_low, widened[i]->lower);
            c.wide_high = std::max(c.wide_high, widened[i]->upper);
        }
        if (marked[i] || found[i]) {
            if (!(c.marked || c.found) || std::fabs(p.value - p.centre) > std::fabs(c.mark - p.centre)) c.mark = p.value;
            c.marked = c.marked || marked[i];
            c.found = c.found || found[i];
        }
    }
    return out;
}

// One control chart: the points joined in subgroup order, the centre, the
// 3-sigma limits (solid), the widened limits of the lot-wide verdict
// (dashed), and in red every point that is part of a signal or a finding.
// Beyond kChartBins points the chart is drawn binned: each bin's range of
// values as a bar, a bin holding a marked point marked at its farthest.
std::string chart_svg(const std::string& name, const std::string& label, const st::control_chart& chart,
                      const std::vector<st::chart_signal>& signals, const std::vector<std::optional<st::widened_limits>>& widened,
                      const std::vector<bool>& found, const std::vector<std::string>& labels) {
    std::vector<bool> marked(chart.points.size(), false);
    for (const st::chart_signal& s : signals)
        for (const std::size_t g : s.subgroups) marked[g] = true;
    const std::vector<chart_column> columns = chart_columns(chart, widened, marked, found);
    const bool binned = chart.points.size() > kChartBins;
    double low = INFINITY, high = -INFINITY;
    for (const chart_column& c : columns) {
        low = std::min({low, c.low, c.lower, c.wide_low});
        high = std::max({high, c.high, c.upper, c.wide_high});
    }
    if (!(low < high)) {
        low = std::isfinite(low) ? low - 0.5 : 0;
        high = low + 1;
    }
    const linear_scale y = padded_scale(low, high, 0.05, kH - kBottom, kTop);
    const std::size_t n = std::max<std::size_t>(chart.points.size(), 1);
    const auto x = [&](const chart_column& c) {
        const double middle = (static_cast<double>(c.first) + static_cast<double>(c.last)) / 2;
        return kLeft + (kW - kLeft - kRight) * (n == 1 ? 0.5 : middle / static_cast<double>(n - 1));
    };
    std::string svg = open_svg(name, label);
    svg += "<rect x=\"" + svg_number(kLeft) + "\" y=\"" + svg_number(kTop) + "\" width=\"" +
           svg_number(kW - kLeft - kRight) + "\" height=\"" + svg_number(kH - kTop - kBottom) +
           "\" fill=\"none\" stroke=\"#d0d7de\"/>";
    for (const double t : nice_ticks(y.from_low, y.from_high, 4))
        svg += svg_text(kLeft - 5, y(t) + 4, "end", escape_html(svg_number(t, std::fabs(t) >= 100 ? 1 : 5)));
    std::vector<std::pair<double, double>> values, centre, lower, upper, wide_low, wide_high;
    std::string ranges;
    for (const chart_column& c : columns) {
        values.push_back({x(c), y(c.low)});
        if (binned) ranges += "M" + svg_number(x(c)) + " " + svg_number(y(c.low)) + "V" + svg_number(y(c.high));
        centre.push_back({x(c), y(c.centre)});
        lower.push_back({x(c), y(c.lower)});
        upper.push_back({x(c), y(c.upper)});
        if (std::isfinite(c.wide_low)) {
            wide_low.push_back({x(c), y(c.wide_low)});
            wide_high.push_back({x(c), y(c.wide_high)});
        }
    }
    svg += polyline(centre, "stroke=\"#1f2328\" stroke-width=\"1\"");
    svg += polyline(lower, "stroke=\"#9a6700\" stroke-width=\"1\"") + polyline(upper, "stroke=\"#9a6700\" stroke-width=\"1\"");
    svg += polyline(wide_low, "stroke=\"#cf222e\" stroke-width=\"1\" stroke-dasharray=\"4 3\"") +
           polyline(wide_high, "stroke=\"#cf222e\" stroke-width=\"1\" stroke-dasharray=\"4 3\"");
    if (binned)
        svg += "<path class=\"bins\" d=\"" + ranges + "\" stroke=\"#1f6feb\" stroke-width=\"1\" fill=\"none\"/>";
    else
        svg += polyline(values, "stroke=\"#1f6feb\" stroke-width=\"1.5\"");
    for (const chart_column& c : columns) {
        const bool red = c.marked || c.found;
        if (binned && !red) continue;
        const st::chart_point& p = chart.points[c.first];
        const std::string title = binned ? escape_html(labels[p.subgroup]) + "\u2013" +
                                               escape_html(labels[chart.points[c.last].subgroup]) + ": " + num(c.low) +
                                               " to " + num(c.high)
                                         : escape_html(labels[p.subgroup]) + ": " + num(p.value) + " (n " +
                                               std::to_string(p.n) + ")";
        svg += "<circle class=\"" + std::string(c.found ? "finding" : c.marked ? "signal" : "point") + "\" cx=\"" +
               svg_number(x(c)) + "\" cy=\"" + svg_number(y(red ? c.mark : p.value)) + "\" r=\"" +
               (c.found ? "5" : "3.5") + "\" fill=\"" + (red ? kSignal : "#1f6feb") + "\"><title>" + title +
               "</title></circle>";
    }
    if (!labels.empty()) {
        svg += svg_text(kLeft, kH - kBottom + 14, "start", escape_html(labels.front()));
        svg += svg_text(kW - kRight, kH - kBottom + 14, "end", escape_html(labels.back()));
    }
    svg += svg_text((kLeft + kW - kRight) / 2, kH - 6, "middle", escape_html(label));
    return svg + "</svg>";
}

std::string capability_panel(const process_summary& p) {
    std::string body = "<p class=\"note\">Cp = (U \u2212 L) / 6\u03c3\u0302, Cpk = min(U \u2212 x\u0304, x\u0304 \u2212 L) / "
                       "3\u03c3\u0302 with the pooled within-subgroup \u03c3\u0302; Pp and Ppk the same with the overall "
                       "\u03c3. A value is flagged when its Cpk (its Ppk where Cpk is absent) is below " +
                       num(p.min_cpk) + ". n, the mean, the σs, the indices and the ppm are over " +
                       kPassedModules + "; below and above over " + kModulesWithValue + " (of them, in brackets).</p>";
    body += "<div class=\"table-scroll\"><table class=\"grid-table\"><thead><tr><th>value</th><th>lower</th><th>upper</th><th>n</th><th>mean</th>"
            "<th>\u03c3\u0302</th><th>overall \u03c3</th><th>Cp</th><th>Cpk</th><th>Pp</th><th>Ppk</th><th>below</th>"
            "<th>above</th><th>ppm (\u03c3\u0302)</th><th>ppm (\u03c3)</th></tr></thead><tbody>";
    bool low = false;
    for (const capability_row& r : p.capability) {
        const st::capability& c = r.figures;
        const auto ppm = [](const st::expected_ppm& e) {
            if (!e.below.value && !e.above.value) return std::string("\u2013");
            return num(e.below.value.value_or(0) + e.above.value.value_or(0));
        };
        const st::figure& index = c.cpk.value ? c.cpk : c.ppk;
        low = low || (index.value && *index.value < p.min_cpk);
        body += "<tr><td><code>" + escape_html(kValueColumns[r.column].name) + "</code></td>" + cell(opt(r.limits.lower)) +
                cell(opt(r.limits.upper)) + cell(std::to_string(c.n)) + cell(num(c.mean)) + cell(fig(c.sigma_within)) +
                cell(fig(c.sigma_overall)) + cell(fig(c.cp)) + cell(fig(c.cpk)) + cell(fig(c.pp)) + cell(fig(c.ppk)) +
                cell(std::to_string(c.observed_below)) +
                cell(std::to_string(c.observed_above) + " (" + std::to_string(c.observed_n) + ")") + cell(ppm(c.from_within)) +
                cell(ppm(c.from_overall)) + "</tr>";
    }
    return panel("lot-capability", "Capability", badge(low ? tone::bad : tone::good, low ? "below" : "capable"), true,
                 body + "</tbody></table></div>");
}

std::string charts_panel(const process_summary& p) {
    std::vector<const st::control_chart*> charts;  // each trend's X̄ and S, not copied: a chart may hold millions of points
    for (const trend& t : p.trends) {
        charts.push_back(&t.mean);
        charts.push_back(&t.sd);
    }
    std::string body = "<p class=\"note\">Per subgroup: the mean (X\u0304) and the standard deviation (S) of each key "
                       "value, the centre line, the 3\u03c3 limits (solid) and the lot-wide verdict's widened limits "
                       "(dashed); points of a rule's signal in red, a finding of the verdict larger. Over " +
                       std::string(kPassedModules) +
                       "; the centre and limits as a Phase I study takes them, without the subgroups set aside.</p>";
    if (!p.charts_not_judged.empty())
        body += "<p class=\"note\"><strong>No chart can be judged:</strong> " + escape_html(p.charts_not_judged) +
                ". Nothing here joins the verdict.</p>";
    for (const trend& t : p.trends) {
        if (t.set_aside.empty()) continue;
        std::string aside;
        for (std::size_t k = 0; k < t.set_aside.size() && k < kDocumentCaps.subgroups; ++k) {
            const st::set_aside_subgroup& a = t.set_aside[k];
            aside += (aside.empty() ? "" : ", ") + p.plan.labels[a.subgroup] +
                     (a.chart == st::chart_kind::mean ? " (X̄ z " : " (S z ") + num(a.z) + ")";
        }
        if (t.set_aside.size() > kDocumentCaps.subgroups)
            aside += " and " + std::to_string(t.set_aside.size() - kDocumentCaps.subgroups) + " more";
        body += "<p class=\"note\"><code>" + escape_html(kValueColumns[t.column].name) + "</code>: limits from " +
                std::to_string(t.subgroups.size() - t.set_aside.size()) + " of " + std::to_string(t.subgroups.size()) +
                " subgroups; set aside " + escape_html(aside) + ".</p>";
    }
    std::size_t signals = 0;
    body += "<div class=\"histograms\">";
    for (std::size_t c = 0; c < charts.size(); ++c) {
        const trend& t = p.trends[c / 2];
        const bool mean = c % 2 == 0;
        const std::vector<st::chart_signal>& sig = mean ? t.mean_signals : t.sd_signals;
        signals += sig.size();
        std::vector<bool> found(charts[c]->points.size(), false);
        std::string caption = std::string(kValueColumns[t.column].name) + (mean ? " X\u0304" : " S");
        bool drift = false;
        std::size_t points = 0;
        for (const st::verdict_finding& f : p.verdict.findings)
            if (f.chart == c) {
                found[f.first] = true;
                found[f.last] = true;
                drift = drift || f.kind == st::finding_kind::drift;
                points += f.kind != st::finding_kind::drift;
            }
        if (drift) caption += ", drift flagged";
        if (points > 0) caption += points == 1 ? ", point flagged" : ", " + std::to_string(points) + " points flagged";
        for (std::size_t k = 0; k < sig.size() && k < kTextCaps.members; ++k)
            caption += std::string("; ") + st::rule_text(sig[k].rule) + " (" + p.plan.labels[sig[k].first] + "\u2013" +
                       p.plan.labels[sig[k].last] + ")";
        if (sig.size() > kTextCaps.members)
            caption += "; and " + std::to_string(sig.size() - kTextCaps.members) + " more signals";
        body += "<figure>" +
                chart_svg(std::string("control-") + kValueColumns[t.column].name + (mean ? "-xbar" : "-s"), caption,
                          *charts[c], sig, st::widened_limits_of(*charts[c], p.verdict), found, p.plan.labels) +
                "<figcaption>" + escape_html(caption) + "</figcaption></figure>";
    }
    const bool flagged = !p.verdict.findings.empty();
    return panel("lot-control-charts", "Control charts",
                 !p.charts_not_judged.empty()
                     ? badge(tone::neutral, "not judged")
                     : badge(flagged ? tone::bad : signals ? tone::neutral : tone::good,
                             std::to_string(p.verdict.findings.size()) + " findings, " + std::to_string(signals) + " signals"),
                 true, body + "</div>");
}

std::string groups_panel(const process_summary& p) {
    std::string body = "<p class=\"note\">Modules and yield over every module of the group; means and medians over " +
                       std::string(kPassedModules) + ".</p>";
    body += "<div class=\"table-scroll\"><table class=\"grid-table\"><thead><tr><th>key</th><th>modules</th><th>yield</th>";
    for (const trend& t : p.trends) body += "<th>" + escape_html(kValueColumns[t.column].name) + " mean / median</th>";
    body += "<th>named for</th></tr></thead><tbody>";
    std::size_t named = 0;
    for (const group_row& g : p.groups) named += !g.findings.empty();
    for (const std::size_t shown : shown_groups(p, kDocumentCaps.subgroups)) {
        const group_row& g = p.groups[shown];
        body += "<tr><td><code>" + escape_html(g.key) + "</code></td>" + cell(std::to_string(g.modules)) +
                cell(num(100.0 * static_cast<double>(g.ok) / static_cast<double>(g.modules)) + " %");
        for (std::size_t k = 0; k < g.means.size(); ++k) body += cell(opt(g.means[k]) + " / " + opt(g.medians[k]));
        std::string why;
        for (const std::string& f : g.findings) why += escape_html(f) + "<br>";
        body += "<td>" + why + "</td></tr>";
    }
    std::string more;
    if (p.groups.size() > kDocumentCaps.subgroups)
        more = "<p>And " + std::to_string(p.groups.size() - kDocumentCaps.subgroups) +
               " more groups; --figures-csv lists every group.</p>";
    return panel("lot-groups",
                 "Groups by bytes " + std::to_string(p.group_range->first) + "\u2013" + std::to_string(p.group_range->last),
                 badge(named ? tone::bad : tone::good, std::to_string(named) + " named"), true,
                 body + "</tbody></table></div>" + more);
}

// This lot's counts over the baseline's bins (bars) and the baseline's own (outline).
std::string overlay_svg(const std::string& name, const std::string& label, const value_change& v) {
    const std::vector<double>& e = v.before.edges;
    const std::vector<std::size_t>& before = v.before.counts;
    const std::vector<std::size_t>& now = v.here_on_baseline_edges.counts;
    double total_before = 0, total_now = 0, most = 0;
    for (const std::size_t c : before) total_before += static_cast<double>(c);
    for (const std::size_t c : now) total_now += static_cast<double>(c);
    total_now += static_cast<double>(v.here_on_baseline_edges.below + v.here_on_baseline_edges.above);
    for (std::size_t k = 0; k < before.size(); ++k) {
        if (total_before > 0) most = std::max(most, static_cast<double>(before[k]) / total_before);
        if (total_now > 0 && k < now.size()) most = std::max(most, static_cast<double>(now[k]) / total_now);
    }
    const double lo = e.front(), hi = e.back() > e.front() ? e.back() : e.front() + 1;
    const linear_scale x{lo, hi, kLeft, kW - kRight}, y{0, most > 0 ? most * 1.1 : 1, kH - kBottom, kTop};
    std::string svg = open_svg(name, label);
    for (std::size_t k = 0; k + 1 < e.size() && k < now.size(); ++k) {
        const double share = total_now > 0 ? static_cast<double>(now[k]) / total_now : 0;
        if (share == 0) continue;
        svg += "<rect class=\"bar\" x=\"" + svg_number(x(e[k])) + "\" y=\"" + svg_number(y(share)) + "\" width=\"" +
               svg_number(std::max(0.5, x(e[k + 1]) - x(e[k]) - 1)) + "\" height=\"" +
               svg_number(kH - kBottom - y(share)) + "\" fill=\"#1f6feb\" fill-opacity=\".6\"/>";
    }
    std::vector<std::pair<double, double>> outline;
    for (std::size_t k = 0; k + 1 < e.size() && k < before.size(); ++k) {
        const double share = total_before > 0 ? static_cast<double>(before[k]) / total_before : 0;
        outline.push_back({x(e[k]), y(share)});
        outline.push_back({x(e[k + 1]), y(share)});
    }
    svg += "<g class=\"baseline\">" + polyline(outline, "stroke=\"#1f2328\" stroke-width=\"1.5\"") + "</g>";
    svg += line(kLeft, kH - kBottom, kW - kRight, kH - kBottom, "stroke=\"#d0d7de\"");
    svg += svg_text(kLeft, kH - kBottom + 14, "start", num(lo)) + svg_text(kW - kRight, kH - kBottom + 14, "end", num(hi));
    svg += svg_text((kLeft + kW - kRight) / 2, kH - 6, "middle", escape_html(label));
    return svg + "</svg>";
}

std::string baseline_panel(const process_summary& p) {
    const baseline_comparison& c = *p.baseline;
    std::string body = "<p>Against <code>" + escape_html(c.lot.file) + "</code> (" + std::to_string(c.lot.images) +
                       " images): yield " + num(c.yield_now * 100) + " % against " + num(c.yield_before * 100) +
                       " %" + (c.yield ? ", p " + num(c.yield->p) : std::string()) + ". New failure kinds: " +
                       (c.new_failure_kinds.empty() ? std::string("none") : std::string()) + ".";
    for (const std::string& k : c.new_failure_kinds) body += " <code>" + escape_html(k) + "</code>";
    body += " Golden points " + std::string(c.goldens_gone.empty() && c.goldens_new.empty() ? "unchanged" : "changed") +
            ". This lot's values over " + kPassedModules + ".</p><div class=\"table-scroll\"><table class=\"grid-table\"><thead><tr><th>value</th><th>mean</th><th>baseline</th><th>shift / "
            "baseline \u03c3</th><th>% of limit width</th><th>Welch p</th><th>\u03c3 ratio</th><th>F p</th><th>in the "
            "verdict</th></tr></thead><tbody>";
    std::string overlays = "<div class=\"histograms\">";
    std::size_t named = 0;
    for (const value_change& v : c.values) {
        std::string why;
        for (const std::string& f : v.findings) why += escape_html(f) + "<br>";
        named += v.findings.size();
        body += "<tr><td><code>" + escape_html(kValueColumns[v.column].name) + "</code></td>" +
                cell(num(v.before.overall.mean + v.shift)) + cell(num(v.before.overall.mean)) + cell(opt(v.shift_sigmas)) +
                cell(v.shift_width ? num(*v.shift_width * 100) : "\u2013") + cell(v.welch ? num(v.welch->p) : "\u2013") +
                cell(v.f ? num(v.f->ratio_of_sds) : "\u2013") + cell(v.f ? num(v.f->p) : "\u2013") + "<td>" + why +
                "</td></tr>";
        if (v.before.edges.size() >= 2)
            overlays += "<figure>" +
                        overlay_svg(std::string("baseline-") + kValueColumns[v.column].name,
                                    std::string(kValueColumns[v.column].name) + ": this lot (bars) over the baseline (line)",
                                    v) +
                        "<figcaption>" + escape_html(kValueColumns[v.column].name) +
                        ": shares of each lot in the baseline's bins</figcaption></figure>";
    }
    return panel("lot-baseline", "Against the baseline", badge(named ? tone::bad : tone::good, std::to_string(named) + " changes named"),
                 true, body + "</tbody></table></div>" + overlays + "</div>");
}

}  // namespace

std::string process_page_panels(const process_summary& p) {
    std::string out = capability_panel(p) + "\n" + charts_panel(p) + "\n";
    if (p.group_range) out += groups_panel(p) + "\n";
    if (p.baseline) out += baseline_panel(p) + "\n";
    return out;
}

}  // namespace tavik::otptool
