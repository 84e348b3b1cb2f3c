// SPDX-License-Identifier: Apache-2.0
// EWMA and CUSUM charts with one point per lot, a value's lot mean: what a
// small sustained shift from one lot on looks like, which the X̄ points of
// single subgroups miss. Their centre μ₀ and σ are the mean and standard
// deviation of the reference lots' means, the between-lot spread; each lot
// after the reference is standardised as zₜ = (x̄ₜ − μ₀) / σ.
//
//   EWMA (Lucas and Saccucci, Technometrics 32(1), 1990):
//     eₜ = λ x̄ₜ + (1 − λ) eₜ₋₁, e₀ = μ₀; a signal beyond μ₀ ± L σ √(λ / (2 − λ))
//   CUSUM, two-sided tabular (Page 1954; Brook and Evans, Biometrika 59(3), 1972):
//     Cₜ⁺ = max(0, Cₜ₋₁⁺ + zₜ − k), Cₜ⁻ = max(0, Cₜ₋₁⁻ − zₜ − k), C₀ = 0;
//     a signal when either exceeds h
//
// After a lot that signals on either chart, both start again (e₀ = μ₀,
// C₀ = 0) from the next lot, as they would once the signal is acted on: the
// run lengths the parameters are chosen by are those of a chart started
// afresh, and one false alarm does not carry over to the lots after it.
//
// The parameters hold the per-lot false-alarm rate of each chart, 1 / ARL0,
// at or below 1/3600 on average over the estimates of μ₀ and σ from
// kMinReferenceLots reference lots (with μ₀ and σ known the same rate needs
// only CUSUM k 0.75 h 4.852, EWMA λ 0.3 L 3.602): computed by the Markov-chain
// method in bench/between_lot_arl.py. 18 charts (9 key values × 2) then
// share half of the lot's 1 % false-alarm rate, the X̄ and S verdict the
// other half.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "statistics/descriptive.h"

namespace tavik::otptool::statistics {

struct ewma_parameters {
    double lambda;
    double width;  // L
};
struct cusum_parameters {
    double k;
    double h;
};
inline constexpr ewma_parameters kLotEwma{0.3, 4.394};
inline constexpr cusum_parameters kLotCusum{1.0, 5.518};
// The share of the lot-wide false-alarm rate the between-lot charts take.
inline constexpr double kBetweenLotShare = 0.5;
// Fewer reference lots than this give no between-lot spread worth judging
// by: the parameters are chosen for a spread estimated from this many.
inline constexpr std::size_t kMinReferenceLots = 30;

// A value's lot mean from its subgroups: Σnᵢx̄ᵢ / Σnᵢ; absent without values.
std::optional<double> lot_mean_of(std::span<const summary> subgroups);

struct between_lot_reference {
    double mean;  // μ₀
    double sd;    // σ, the sample standard deviation of the reference lot means
    std::size_t lots;
};
// Absent for fewer than kMinReferenceLots lot means, or lot means without spread.
std::optional<between_lot_reference> between_lot_reference_of(std::span<const double> lot_means);

struct between_lot_point {
    double mean;                      // x̄ₜ
    double z;                         // (x̄ₜ − μ₀) / σ
    double ewma;                      // eₜ
    double cusum_upper, cusum_lower;  // Cₜ⁺, Cₜ⁻ in units of σ
    bool ewma_signal, cusum_signal;
};
struct between_lot_limits {
    double ewma_lower, ewma_upper;  // μ₀ ∓ L σ √(λ / (2 − λ))
    double cusum_h;
};
between_lot_limits between_lot_limits_of(const between_lot_reference& r);

// The charts over the lots after the reference, in order.
std::vector<between_lot_point> between_lot_charts(std::span<const double> lot_means, const between_lot_reference& r);

}  // namespace tavik::otptool::statistics
