// The lot-wide verdict over all of a lot's control charts, designed so that
// a lot in control is flagged at most once in a hundred, however many charts
// and points it has: the rules of the charts together fire on most lots in
// control, so the verdict takes only what holds at that lot-wide rate.
//
// Half the rate goes to single points: a point is flagged when its two-sided
// probability under the chart's own centre and sigma is below
// (alpha / 2) / m, m the number of points judged on all charts (Bonferroni).
// On an X̄ chart that is a point beyond x̿ ± z*·σ̂/√nᵢ with
// P(|Z| > z*) = (alpha / 2) / m; on an S chart the probability is the exact
// one of (nᵢ - 1)sᵢ²/σ̂², chi-square with nᵢ - 1 degrees of freedom. The
// other half goes to drifts: on each X̄ chart of three points or more, the
// slope of the means over the subgroups' order, weighted by nᵢ, is tested
// against σ̂ (z test), and flagged below (alpha / 2) / the number of
// charts tested. The sum of every test's rate is at most alpha whatever the
// dependence between charts (the values of one module are correlated).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "statistics/control_chart.h"

namespace tavik::otptool::statistics {

inline constexpr double kLotFalseAlarmRate = 0.01;

enum class finding_kind {
    point_beyond_widened_limits,
    drift,
};

struct verdict_finding {
    finding_kind kind;
    std::size_t chart;  // index in the list of charts given
    std::size_t first;  // the point's subgroup; for a drift, the chart's first judged subgroup
    std::size_t last;   // the same point; for a drift, the chart's last judged subgroup
    double statistic;      // the point's z, or for a drift the slope's z
    double p;              // two-sided probability of the point or slope
    double slope;          // for a drift: the change of the mean per subgroup; else 0
};

struct lot_verdict {
    double alpha;
    std::size_t points_judged;  // m
    std::size_t drift_charts;   // X̄ charts of three judged points or more
    double point_p;  // the probability below which a point is flagged, (alpha / 2) / m
    double drift_p;  // the same for a slope
    double mean_z;   // z* of the widened X̄ limits
    std::vector<verdict_finding> findings;  // points first, then drifts, each in chart order
};

lot_verdict judge_lot(std::span<const control_chart> charts, double alpha = kLotFalseAlarmRate);

// A chart point's widened limits, for drawing: x̿ ± z*·σ̂/√nᵢ on an X̄ chart,
// σ̂·sqrt(chi-square quantiles at point_p / 2 and 1 - point_p / 2 over
// nᵢ - 1) on an S chart. Absent where the point is not judged.
struct widened_limits {
    double lower;
    double upper;
};
std::vector<std::optional<widened_limits>> widened_limits_of(const control_chart& chart, const lot_verdict& verdict);

}  // namespace tavik::otptool::statistics
