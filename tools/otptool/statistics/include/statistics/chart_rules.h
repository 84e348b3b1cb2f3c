// SPDX-License-Identifier: Apache-2.0
// The Western Electric rules and the trend rule over a control chart's
// standardised points: every signal, each with its rule, its side and the
// subgroups that make it.
#pragma once

#include <cstddef>
#include <vector>

#include "statistics/control_chart.h"

namespace tavik::otptool::statistics {

enum class chart_rule {
    beyond_3_sigma,    // one point beyond 3σ
    two_of_three_beyond_2_sigma,  // two of three in a row beyond 2σ on one side
    four_of_five_beyond_1_sigma,  // four of five in a row beyond 1σ on one side
    eight_on_one_side, // eight in a row on one side of the centre
    six_trending,      // six means in a row, each above (below) the one before; X̄ charts only
};
const char* rule_text(chart_rule rule);

// Above the centre, or for a trend rising; below, or falling.
enum class chart_side { above, below };

struct chart_signal {
    chart_rule rule;
    chart_side side;
    // The subgroups that make it, by index: those beyond the zone on the
    // signal's side for the rules of two of three and four of five; every
    // point of the run for the others. first and last are the first and the
    // last of them.
    std::vector<std::size_t> subgroups;
    std::size_t first;
    std::size_t last;
};

// Every signal of a chart, in order of rule and then of first subgroup.
// Windows of one rule and side that share a point are one signal, so a run
// of ten on one side is one signal of eight in a row from its first point to
// its last. Points without a standardised value are passed over.
std::vector<chart_signal> find_signals(const control_chart& chart);

}  // namespace tavik::otptool::statistics
