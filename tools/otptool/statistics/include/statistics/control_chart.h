// SPDX-License-Identifier: Apache-2.0
// X̄ and S control charts over subgroups of different sizes: each subgroup
// gets limits of its own from the chart's centre and sigma, and a
// standardised point, on which the rules and the verdict judge it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "statistics/descriptive.h"

namespace tavik::otptool::statistics {

// The grand mean x̿ and σ̂ a chart is drawn around: the lot's own, or a
// baseline's. The verdict also needs to know how well σ̂ is known: the
// degrees of freedom d behind it (absent: taken as exact), and whether it
// was pooled from this lot's own subgroups, and from how many values x̿ was
// taken (0: not known, an earlier lot's).
// A mean square behind part of a frozen basis's spread, with its weight;
// `within`: the basis's own s_p², which an X̄ point's s_p² / nᵢ joins.
struct variance_term {
    double coefficient;
    double mean_square;
    double df;
    bool within = false;
};

struct chart_basis {
    double grand_mean;
    double sigma;
    std::optional<std::size_t> df = std::nullopt;
    bool own = false;
    std::size_t values = 0;
    // Frozen from reference lots (phase_two.h): the part of Var(x̄ᵢ − x̿) that
    // does not shrink with nᵢ (between lots, between subgroups of a lot, x̿'s
    // own uncertainty) as Σ coefficient · mean square; empty: none. The whole
    // spread of an X̄ point is then √(Σ terms + s_p² / nᵢ).
    std::vector<variance_term> fixed_terms = {};
    // σ̂² between the subgroups of one lot: what a slope within the lot
    // varies by beyond the within-subgroup spread; 0 for a lot's own basis.
    double subgroup_variance = 0;
};

// The fixed part of an X̄ point's variance, Σ coefficient · mean square.
double fixed_variance(const chart_basis& basis);

enum class chart_kind { mean, sd };

struct chart_point {
    std::size_t subgroup;  // index in the subgroup list
    std::size_t n;
    double value;   // the subgroup's mean (X̄) or standard deviation (S)
    double centre;  // x̿, or c4(n) σ̂
    double lower;   // x̿ - 3σ̂/√n, or max(0, c4(n) σ̂ - 3σ̂ √(1 - c4(n)²))
    double upper;   // x̿ + 3σ̂/√n, or c4(n) σ̂ + 3σ̂ √(1 - c4(n)²)
    // (value - centre) / (the point's own sigma); absent when the subgroup
    // cannot be judged (no values; fewer than two on an S chart; σ̂ 0).
    std::optional<double> z;
    // Whether the subgroup is one the basis was taken from; a subgroup set
    // aside by a Phase I study is judged against the others' x̿ and σ̂.
    bool in_basis = true;
};

// A chart is a view of the subgroups it is drawn from, which must outlive
// it: each point is worked out when it is asked for (its limits depend only
// on its n and the basis), so that a chart of a million subgroups costs
// nothing beside their summaries. Made by mean_chart or sd_chart, which
// count its standardised points once.
struct control_chart {
    chart_kind kind;
    chart_basis basis;
    std::span<const summary> subgroups;
    std::size_t standardised = 0;  // points with a z
    // The subgroups the basis was not taken from (a Phase I study's), in index order.
    std::vector<std::size_t> set_aside = {};

    std::size_t size() const { return subgroups.size(); }
    chart_point point(std::size_t i) const;
};

control_chart mean_chart(std::span<const summary> subgroups, chart_basis basis);
control_chart sd_chart(std::span<const summary> subgroups, chart_basis basis);

// The point of one subgroup, as a chart of its kind around the basis gives it.
chart_point point_of(chart_kind kind, const chart_basis& basis, const summary& s, std::size_t subgroup, bool in_basis);

// The basis of a lot's own charts: x̿ the mean of every value (Σnᵢx̄ᵢ / Σnᵢ)
// and σ̂ the pooled within-subgroup sigma with its d; absent when no
// subgroup has two values. A subgroup given as empty (n = 0) has no part in it.
std::optional<chart_basis> lot_basis(std::span<const summary> subgroups);

}  // namespace tavik::otptool::statistics
