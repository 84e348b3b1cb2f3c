// SPDX-License-Identifier: Apache-2.0
// Phase II: a value's X̄ and S charts frozen from the subgroups of reference
// lots (Montgomery, Introduction to Statistical Quality Control, ch. 6), so
// that a new lot is judged against what shipped before rather than against
// itself.
//
// Real production varies from lot to lot and from day to day, beyond the
// spread within a day: limits from the within-subgroup σ̂ alone would flag
// every lot whose mean moved by that natural spread. The spread of a new
// subgroup mean around the reference's centre is taken apart in variance
// components of the nested model lot / subgroup / module (Montgomery ch. 6
// and 13; Wheeler and Chambers, Understanding Statistical Process Control,
// three-way charts):
//
//   MS_W  = s_p², pooled within subgroups, d = Σ(nᵢ − 1)
//   MS_D  = Σ_lots Σᵢ nᵢ (x̄ᵢ − x̄_lot)² / (K − L)      K subgroups, L lots
//   n₀    = (N − Σ_lots Σᵢ nᵢ² / N_lot) / (K − L)
//   σ̂_d² = max(0, (MS_D − MS_W) / n₀)                 between days of a lot
//   s_L²  = the variance of the L lot means x̄_lot (L ≥ 2)
//   σ̂_L² = max(0, s_L² − c̄ σ̂_d² − ū MS_W)             between lots
//
// with c̄ the lots' mean of Σᵢ nᵢ² / N_lot² and ū their mean of 1 / N_lot (what
// days and modules add to a lot mean's variance). A component is taken in
// only where its F test says the means vary more than the level below
// explains, at kComponentTestLevel: MS_D / MS_W against F(K − L, d), and
// s_L² / (c̄ σ̂_d² + ū MS_W) against F(L − 1, that denominator's
// Satterthwaite degrees of freedom). Without the test, an undisturbed
// reference's chance spread of day means would loosen its limits about half
// the time. The centre x̿ is the mean of
// the lot means (of a single lot: its mean), and a new subgroup of n modules
// has Var(x̄ − x̿) = σ̂_L² + σ̂_d² + MS_W / n + Var(x̿), Var(x̿) = s_L² / L (of a
// single lot: c σ̂_d² + MS_W / N). Each estimate is a combination of MS_W, MS_D
// and s_L², so the X̄ point is judged as Student's t with Satterthwaite's
// degrees of freedom (lot_verdict.h). A component whose estimate is not
// positive adds nothing: a reference whose days and lots vary no more than
// σ̂ / √n explains keeps the tight within-subgroup limits. One reference lot
// has no lot-to-lot component to estimate: its limits hold that of its days.
//
// The S chart's σ̂ is the reference's within-subgroup σ̂ with d degrees of
// freedom.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "statistics/control_chart.h"

namespace tavik::otptool::statistics {

// The level of the F tests that decide whether a component is taken in.
inline constexpr double kComponentTestLevel = 0.05;

// One reference lot's subgroups of one value.
struct reference_lot {
    std::vector<summary> subgroups;
};

struct frozen_basis {
    chart_basis basis;  // x̿, σ̂ with d, the fixed terms and σ̂_d²
    std::size_t lots = 0, subgroups = 0, values = 0;  // behind it: lots and subgroups with values, N
    double within_ms = 0;                     // MS_W
    std::optional<double> subgroup_ms;        // MS_D, absent without K − L > 0
    std::optional<double> lot_ms;             // s_L², absent for one lot
    double subgroup_variance = 0, lot_variance = 0;  // σ̂_d², σ̂_L²
    double centre_variance = 0;               // Var(x̿)
};

// Absent when no reference subgroup has two values.
std::optional<frozen_basis> freeze_basis(std::span<const reference_lot> lots);

}  // namespace tavik::otptool::statistics
