// SPDX-License-Identifier: Apache-2.0
#include "statistics/chart_rules.h"

#include <algorithm>
#include <optional>

namespace tavik::otptool::statistics {

// Scans a control chart for unusual patterns and returns each as a signal naming the rule, the
// side and the subgroups concerned. find_signals first gathers the points that have a z, then
// passes that one list to zone_rule for the sigma zones and, on mean charts, to trend_rule. Both
// append to a shared output, which is sorted at the end. rule_text gives the wording for a rule,
// or an empty string for a value outside the enum.
const char* rule_text(chart_rule rule) {
    switch (rule) {
    case chart_rule::beyond_3_sigma: return "1 point beyond 3 sigma";
    case chart_rule::two_of_three_beyond_2_sigma: return "2 of 3 beyond 2 sigma on one side";
    case chart_rule::four_of_five_beyond_1_sigma: return "4 of 5 beyond 1 sigma on one side";
    case chart_rule::eight_on_one_side: return "8 in a row on one side";
    case chart_rule::six_trending: return "6 means in a row rising or falling";
    }
    return "";
}

namespace {

struct judged {
    std::size_t subgroup;
    double z;
    double value;
};

// Both comparisons are strict, so with zone 0 a point exactly on the centre line is on neither
// side and breaks a run of eight.
bool beyond(const judged& p, double zone, chart_side side) {
    return side == chart_side::above ? p.z > zone : p.z < -zone;
}

// Windows of `length` judged points in which at least `needed` lie beyond
// `zone` on one side; windows that share a point join into one signal.
void zone_rule(std::span<const judged> points, chart_rule rule, std::size_t length, std::size_t needed,
               double zone, std::vector<chart_signal>& out) {
    if (points.size() < length) return;
    for (const chart_side side : {chart_side::above, chart_side::below}) {
        std::optional<std::pair<std::size_t, std::size_t>> open;  // first and last point of the joined windows
        const auto close = [&] {
            if (!open) return;
            chart_signal s{rule, side, {}, 0, 0};
            // Joined windows can hold points that don't qualify, and these are left out. With 2 of
            // 3 beyond 2 and z = 2.5, 0, 2.5, 0, 2.5, windows 0-2 and 2-4 share point 2 and give
            // one signal listing points 0, 2 and 4. Since needed is at least 1, the list isn't
            // empty when front() is read.
            for (std::size_t k = open->first; k <= open->second; ++k)
                if (beyond(points[k], zone, side)) s.subgroups.push_back(points[k].subgroup);
            s.first = s.subgroups.front();
            s.last = s.subgroups.back();
            out.push_back(std::move(s));
            open.reset();
        };
        for (std::size_t start = 0; start + length <= points.size(); ++start) {
            const std::size_t count = static_cast<std::size_t>(std::count_if(
                points.begin() + static_cast<std::ptrdiff_t>(start),
                points.begin() + static_cast<std::ptrdiff_t>(start + length),
                [&](const judged& p) { return beyond(p, zone, side); }));
            if (count < needed) continue;
            if (open && start > open->second) close();
            if (open) open->second = start + length - 1;
            else open = std::pair{start, start + length - 1};
        }
        // Emits the group still open at the end of the list, before the other side is scanned.
        close();
    }
}

// Runs of at least `length` points, each value above (below) the one before.
void trend_rule(std::span<const judged> points, std::size_t length, std::vector<chart_signal>& out) {
    for (const chart_side side : {chart_side::above, chart_side::below}) {
        std::size_t start = 0;
        // k runs one past the last point so that a run reaching the end is closed too; the size
        // test comes first and keeps points[k] from being read there.
        for (std::size_t k = 1; k <= points.size(); ++k) {
            const bool continues = k < points.size() && (side == chart_side::above
                                                             ? points[k].value > points[k - 1].value
                                                             : points[k].value < points[k - 1].value);
            if (continues) continue;
            if (k - start >= length) {
                chart_signal s{chart_rule::six_trending, side, {}, points[start].subgroup, points[k - 1].subgroup};
                for (std::size_t j = start; j < k; ++j) s.subgroups.push_back(points[j].subgroup);
                out.push_back(std::move(s));
            }
            // The point that broke the run starts the next one. Equal neighbours break both
            // directions.
            start = k;
        }
    }
}

}  // namespace

std::vector<chart_signal> find_signals(const control_chart& chart) {
    std::vector<judged> points;
    // Points without a z are dropped, so the subgroups on either side of one count as neighbours
    // in the rules.
    for (std::size_t i = 0; i < chart.size(); ++i)
        if (const chart_point p = chart.point(i); p.z) points.push_back({p.subgroup, *p.z, p.value});

    std::vector<chart_signal> out;
    zone_rule(points, chart_rule::beyond_3_sigma, 1, 1, 3, out);
    zone_rule(points, chart_rule::two_of_three_beyond_2_sigma, 3, 2, 2, out);
    zone_rule(points, chart_rule::four_of_five_beyond_1_sigma, 5, 4, 1, out);
    zone_rule(points, chart_rule::eight_on_one_side, 8, 8, 0, out);
    if (chart.kind == chart_kind::mean) trend_rule(points, 6, out);
    // Each rule emits all its signals above before those below; sorting by first subgroup puts the
    // two sides in chart order.
    std::stable_sort(out.begin(), out.end(), [](const chart_signal& a, const chart_signal& b) {
        return a.rule != b.rule ? a.rule < b.rule : a.first < b.first;
    });
    return out;
}

}  // namespace tavik::otptool::statistics
