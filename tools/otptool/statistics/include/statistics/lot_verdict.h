// SPDX-License-Identifier: Apache-2.0
// The lot-wide verdict over all of a lot's control charts, designed so that
// a lot in control is flagged at most once in a hundred, however many charts
// and points it has: the rules of the charts together fire on most lots in
// control, so the verdict takes only what holds at that lot-wide rate.
//
// Half the rate goes to single points: a point is flagged when its two-sided
// probability is below (alpha / 2) / m, m the number of points judged on all
// charts (Bonferroni). The other half goes to drifts: on each X̄ chart of
// three points or more, the slope of the means over the subgroups' indices,
// weighted by nᵢ, is flagged when its two-sided probability is below
// (alpha / 2) / the number of charts tested. The sum of every test's rate is
// at most alpha whatever the dependence between charts (the values of one
// module are correlated).
//
// Each probability allows for σ̂ being estimated. With normal values the
// subgroup means are independent of the standard deviations, so with
// s_p = σ̂ · c4(d + 1) and d its degrees of freedom:
// - an X̄ point: t = (x̄ᵢ - x̿) / (s_p / √nᵢ) against Student's t with d
//   degrees of freedom (exact but for x̿, whose own share of x̄ᵢ makes the
//   true spread smaller, so the test errs on the safe side);
// - a slope: its estimate over s_p / sqrt(Σnᵢ(tᵢ - t̄)²), Student's t, d;
// - an S point: sᵢ² over the pooled variance of the other subgroups, F with
//   nᵢ - 1 and d - (nᵢ - 1) degrees of freedom, for a lot's own σ̂; over s_p²,
//   F with nᵢ - 1 and d, for a baseline's.
// A basis without degrees of freedom is taken as exact: the normal for X̄
// points and slopes, chi-square with nᵢ - 1 for S points.
#pragma once

#include <cstddef>
#include <memory>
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
    double statistic;   // the point's standardised value, or for a drift the slope over its standard error
    double p;           // two-sided probability of the point or slope
    double slope;       // for a drift: the change of the mean per subgroup; else 0
};

struct lot_verdict {
    double alpha;
    std::size_t points_judged;  // m
    std::size_t charts_judged;  // charts with a judged point
    std::size_t drift_charts;   // X̄ charts of three judged points or more
    double point_p;  // the probability below which a point is flagged, (alpha / 2) / m
    double drift_p;  // the same for a slope
    std::vector<verdict_finding> findings;  // points first, then drifts, each in chart order
};

lot_verdict judge_lot(std::span<const control_chart> charts, double alpha = kLotFalseAlarmRate);
// The same verdict for charts that are not all at hand at once (a lot of a
// million subgroups holds one value's at a time): every chart counted into
// a verdict of no findings, the thresholds set from the counts, then each
// chart judged in turn, its index the one judge_lot would give it.
void count_chart(lot_verdict& v, const control_chart& chart);
void set_thresholds(lot_verdict& v);
struct chart_findings {
    std::vector<verdict_finding> points, drifts;
};
void judge_chart(const lot_verdict& v, const control_chart& chart, std::size_t index, chart_findings& out);
void add_findings(lot_verdict& v, chart_findings found);
// The verdict's point_p for m points judged over all charts: (alpha / 2) / m, 0 for none.
double point_threshold(std::size_t points_judged, double alpha = kLotFalseAlarmRate);

// Whether the verdict can judge a point: it has a standardised value, it is
// not the mean of its lot's only subgroup (which is x̿ itself), and an S point
// has a spread to be compared with (not a lot's only subgroup with spread).
bool point_judged(const control_chart& chart, const chart_point& point);
// The point's two-sided probability as above; 1 for a point not judged.
double point_probability(const control_chart& chart, const chart_point& point);
// How many of the chart's points the verdict judges.
std::size_t judged_point_count(const control_chart& chart);
// The judged points whose probability is below `point_p`, in chart order,
// each with its probability. A point well inside the limits where that
// probability is reached is passed over without working its own out.
struct point_below {
    std::size_t index;  // the point's subgroup
    double p;
};
std::vector<point_below> points_below(const control_chart& chart, double point_p);

// A chart point's widened limits, for drawing: where the point's probability
// reaches point_p. Absent where the point is not judged, or cannot be (an S
// point of a lot's only subgroup with spread).
struct widened_limits {
    double lower;
    double upper;
};
// A chart's widened limits point by point, so that a chart of a million
// points needs no list of them; the quantiles are worked out once a chart.
class widening {
public:
    widening(const control_chart& chart, const lot_verdict& verdict);
    ~widening();
    widening(const widening&) = delete;
    widening& operator=(const widening&) = delete;
    std::optional<widened_limits> at(std::size_t point);

private:
    struct cuts;
    const control_chart& chart_;
    double point_p_;
    std::size_t with_z_;
    std::unique_ptr<cuts> cuts_;
};
// Every point's, in order.
std::vector<std::optional<widened_limits>> widened_limits_of(const control_chart& chart, const lot_verdict& verdict);

}  // namespace tavik::otptool::statistics
