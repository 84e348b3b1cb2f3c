// SPDX-License-Identifier: Apache-2.0
// Process capability of one value against its limits: the within-subgroup
// sigma pooled over subgroups with its bias correction, the overall sigma,
// Cp, Cpk, Pp, Ppk, and the share beyond each limit, observed and expected.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "statistics/descriptive.h"

namespace tavik::otptool::statistics {

// c4(n) = sqrt(2 / (n - 1)) Γ(n / 2) / Γ((n - 1) / 2), the mean of the sample
// standard deviation of n normal values in units of their sigma; n >= 2.
double c4(double n);

// Capability is estimated only from this many subgroups of two modules or more.
inline constexpr std::size_t kMinCapabilitySubgroups = 5;

// s_p = sqrt(Σ(nᵢ - 1) sᵢ² / d) with d = Σ(nᵢ - 1), and σ̂ = s_p / c4(d + 1).
struct pooled_sigma {
    double pooled_sd;      // s_p
    std::size_t d;         // degrees of freedom, Σ(nᵢ - 1)
    double sigma;          // σ̂
    std::size_t subgroups; // subgroups of two values or more, the ones that contribute
};
// Absent when no subgroup has two values (d = 0).
std::optional<pooled_sigma> pool_within_subgroups(std::span<const summary> subgroups);

// A lower and an upper limit, either of which may be absent.
struct spec_limits {
    std::optional<double> lower;
    std::optional<double> upper;
};

// Why a figure is absent.
enum class absence {
    none,            // the figure is there
    no_limit,        // the value has no limit
    one_limit,       // Cp and Pp need both limits
    few_values,      // fewer than two values
    few_subgroups,   // fewer than 5 subgroups of at least two values
    no_spread,       // the sigma it divides by is 0
    above_range,     // larger than a double holds (limits far apart over a tiny spread)
    below_range,     // below the most negative double (a mean far beyond a limit over a tiny spread)
};
const char* absence_text(absence why);

struct figure {
    std::optional<double> value;
    absence why = absence::none;
};

// The parts per million expected beyond each limit from a normal spread with
// the lot's mean and one of its sigmas; absent where that limit or sigma is.
struct expected_ppm {
    figure below;
    figure above;
};

// Cpk (the one-sided index with one limit) of a mean against a given σ, as
// assess_capability takes it: against another lot's σ̂.
figure cpk_of(double mean, double sigma, const spec_limits& limits);

struct capability {
    std::size_t n = 0;
    double mean = 0;
    figure sigma_within;   // σ̂
    figure sigma_overall;  // the sample standard deviation of every value
    std::size_t within_subgroups = 0;  // subgroups of two values or more
    figure cp, cpk, pp, ppk;
    std::size_t observed_n = 0;      // the values counted beyond the limits
    std::size_t observed_below = 0;  // values < lower (strictly)
    std::size_t observed_above = 0;  // values > upper (strictly)
    expected_ppm from_within;   // beside Cpk
    expected_ppm from_overall;  // beside Ppk
};

// `values` are every value of the lot; `subgroups` their summaries split by
// subgroup (the same values). With one limit, Cpk and Ppk are the one-sided
// index of that limit and Cp, Pp are absent.
capability assess_capability(std::span<const double> values, std::span<const summary> subgroups,
                             const spec_limits& limits);
// The same, with the observed counts taken over `observed` instead: a wider
// population than the figures' (every module with the value, where the
// figures take only those the driver passed).
capability assess_capability(std::span<const double> values, std::span<const summary> subgroups,
                             const spec_limits& limits, std::span<const double> observed);
// The same over floats, each widened exactly: the figures of the same values held as doubles.
capability assess_capability(std::span<const float> values, std::span<const summary> subgroups,
                             const spec_limits& limits, std::span<const float> observed);

}  // namespace tavik::otptool::statistics
