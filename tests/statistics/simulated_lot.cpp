// SPDX-License-Identifier: Apache-2.0
#include "simulated_lot.h"

#include <random>
#include <vector>

#include "statistics/chart_rules.h"
#include "statistics/descriptive.h"
#include "statistics/lot_verdict.h"
#include "statistics/phase_one.h"

namespace tavik::otptool::statistics::simulation {

// Sizes are drawn first, then the values subgroup by subgroup, all from one generator seeded once,
// so a seed repeats a run only while the order and number of draws stay the same.
tally simulate(const lot_shape& shape, std::size_t lots, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<std::size_t> size(shape.smallest, shape.largest);
    tally t;
    std::vector<control_chart> charts;
    std::vector<std::vector<summary>> per_value;
    for (std::size_t lot = 0; lot < lots; ++lot) {
        // One set of sizes serves every value of the lot, since each module contributes to all of
        // them.
        std::vector<std::size_t> sizes(shape.subgroups);
        for (std::size_t& n : sizes) n = size(random);
        charts.clear();
        per_value.clear();
        for (std::size_t value = 0; value < shape.values; ++value) {
            std::vector<summary> subgroups;
            for (std::size_t g = 0; g < shape.subgroups; ++g) {
                // Subgroup 0 is never shifted: with drift 0.1 and 13 subgroups, the last one's
                // mean lies at 1.2.
                const double shift = value == 0 ? shape.drift * static_cast<double>(g) : 0.0;
                accumulator a;
                for (std::size_t k = 0; k < sizes[g]; ++k) a.add(unit(random) + shift);
                subgroups.push_back(a.result());
            }
            const std::optional<chart_basis> basis = lot_basis(subgroups);
            // A value without a basis adds neither charts nor an entry in per_value, so both
            // verdicts cover the same values.
            if (!basis) continue;
            charts.push_back(mean_chart(subgroups, *basis));
            charts.push_back(sd_chart(subgroups, *basis));
            // Moved from only after both charts have been built from it.
            per_value.push_back(std::move(subgroups));
        }
        // Flags rather than counts, so a rule that fires on several charts still adds one lot to
        // its tally.
        std::array<bool, 5> fired{};
        for (const control_chart& c : charts)
            for (const chart_signal& s : find_signals(c)) fired[static_cast<std::size_t>(s.rule)] = true;
        bool any = false;
        for (std::size_t r = 0; r < fired.size(); ++r) {
            t.by_rule[r] += fired[r];
            any = any || fired[r];
        }
        t.any_rule += any;

        const lot_verdict v = judge_lot(charts);
        bool points = false, drift = false;
        for (const verdict_finding& f : v.findings)
            (f.kind == finding_kind::drift ? drift : points) = true;
        // A lot with both kinds of finding counts once here but in both tallies below, so those
        // two can sum to more than this one.
        t.verdict += points || drift;
        t.verdict_points += points;
        t.verdict_drift += drift;
        t.points_judged = v.points_judged;

        // The same lot with each value's limits from the Phase I passes, as otptool lot takes them.
        std::vector<control_chart> phase_charts;
        for (const std::vector<summary>& subgroups : per_value) {
            // The passes use the point probability of the verdict on the plain limits.
            const phase_one_charts p = phase_one(subgroups, v.point_p);
            phase_charts.push_back(p.mean);
            phase_charts.push_back(p.sd);
            t.set_aside += p.set_aside.size();
        }
        t.verdict_phase_one += !judge_lot(phase_charts).findings.empty();
        ++t.lots;
    }
    return t;
}

}  // namespace tavik::otptool::statistics::simulation
