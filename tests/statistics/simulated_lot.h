// SPDX-License-Identifier: Apache-2.0
// Lots in control, simulated: independent standard normal values per module,
// split into subgroups, each value drawn as an X̄ and an S chart around the
// lot's own x̿ and σ̂, then judged by the chart rules and by the lot verdict,
// and by the verdict again with each value's limits from the Phase I passes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavik::otptool::statistics::simulation {

struct lot_shape {
    std::size_t values = 10;      // each gives an X̄ and an S chart
    std::size_t subgroups = 13;   // production days
    std::size_t smallest = 90;    // subgroup sizes drawn evenly from smallest to largest
    std::size_t largest = 110;
    double drift = 0;  // the first value's mean moves by this many σ a subgroup
};

struct tally {
    std::size_t lots = 0;
    std::size_t any_rule = 0;               // lots where some rule fired on some chart
    std::array<std::size_t, 5> by_rule{};   // lots where that rule fired (chart_rule order)
    std::size_t verdict = 0;                // lots the verdict flags
    std::size_t verdict_points = 0;         // flagged for a point beyond the widened limits
    std::size_t verdict_drift = 0;          // flagged for a drift
    std::size_t points_judged = 0;          // of the last lot
    std::size_t verdict_phase_one = 0;      // lots the verdict flags with the limits of the Phase I passes
    std::size_t set_aside = 0;              // subgroups the Phase I passes set aside, over every value of every lot
};

tally simulate(const lot_shape& shape, std::size_t lots, std::uint64_t seed);

}  // namespace tavik::otptool::statistics::simulation
