// SPDX-License-Identifier: Apache-2.0
// The limits of a value's X̄ and S charts as a Phase I study takes them
// (Montgomery, Introduction to Statistical Quality Control, 6.2 and 6.4):
// a subgroup whose point lies beyond the lot-wide widened limits has an
// assignable cause, so it is set aside and x̿ and σ̂ are taken again from the
// rest. One bad day then cannot widen every day's limits, nor make the
// others look out of control against a σ̂ it inflated.
//
// Each pass sets aside the one subgroup whose point is the least probable
// of those beyond (its probability below point_p; the farthest where
// probabilities underflow alike), then takes the basis again. X̄ points count
// on either side, S points above only: a subgroup narrower than the rest
// inflates no σ̂ (the verdict still flags it). The passes end when no kept
// subgroup is beyond, or when half of the subgroups with values are set
// aside (a reference needs a majority of ordinary subgroups). Every
// subgroup stays on the charts and is judged, a set-aside one against the
// others' basis.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "statistics/control_chart.h"

namespace tavik::otptool::statistics {

struct set_aside_subgroup {
    std::size_t subgroup;
    chart_kind chart;  // the chart whose point set it aside
    double z;          // that point's standardised value in the pass that set it aside
    double p;          // and its two-sided probability
};

struct phase_one_charts {
    control_chart mean, sd;                   // around the final basis
    std::vector<set_aside_subgroup> set_aside;  // in the order of the passes
    std::size_t passes = 0;                   // bases taken, the last one kept
};

// `point_p` is the lot-wide verdict's probability below which a point is
// flagged (lot_verdict::point_p over the lot's first charts).
phase_one_charts phase_one(std::span<const summary> subgroups, double point_p);

}  // namespace tavik::otptool::statistics
