// SPDX-License-Identifier: Apache-2.0
#include "statistics/between_lot.h"

#include <algorithm>
#include <cmath>

#include "statistics/descriptive.h"

namespace tavik::otptool::statistics {

// Weighting each mean by its n gives the mean of all the lot's values: 2 values at 1.0 and 6 at
// 2.0 give 14 / 8 = 1.75, not 1.5. Empty subgroups carry a mean of 0 and are passed over; a lot
// without values has no mean.
std::optional<double> lot_mean_of(std::span<const summary> subgroups) {
    double weighted = 0;
    std::size_t n = 0;
    for (const summary& s : subgroups) {
        if (s.n == 0) continue;
        weighted += static_cast<double>(s.n) * s.mean;
        n += s.n;
    }
    if (n == 0) return std::nullopt;
    return weighted / static_cast<double>(n);
}

std::optional<between_lot_reference> between_lot_reference_of(std::span<const double> lot_means) {
    if (lot_means.size() < kMinReferenceLots) return std::nullopt;
    const summary s = summarise(lot_means);
    // Written as !(sd > 0) so that a NaN is turned away with a zero; between_lot_charts divides by
    // this sd.
    if (!s.sd || !(*s.sd > 0)) return std::nullopt;
    return between_lot_reference{s.mean, *s.sd, s.n};
}

between_lot_limits between_lot_limits_of(const between_lot_reference& r) {
    // The root is the long-run spread of the moving average relative to a single lot's, 1/3 for a
    // lambda of 0.2, so the limits are the same width from the first lot on.
    const double half = kLotEwma.width * r.sd * std::sqrt(kLotEwma.lambda / (2 - kLotEwma.lambda));
    return {r.mean - half, r.mean + half, kLotCusum.h};
}

std::vector<between_lot_point> between_lot_charts(std::span<const double> lot_means, const between_lot_reference& r) {
    const between_lot_limits limits = between_lot_limits_of(r);
    std::vector<between_lot_point> out;
    out.reserve(lot_means.size());
    double e = r.mean, upper = 0, lower = 0;
    for (const double x : lot_means) {
        const double z = (x - r.mean) / r.sd;
        e = kLotEwma.lambda * x + (1 - kLotEwma.lambda) * e;
        // Each sum grows only by what z exceeds k, and stops at 0 so that good lots build up no
        // credit: with k at 0.5, z of 1.5 then 0.2 give 1.0 then 0.7.
        upper = std::max(0.0, upper + z - kLotCusum.k);
        lower = std::max(0.0, lower - z - kLotCusum.k);
        out.push_back({x, z, e, upper, lower, e < limits.ewma_lower || e > limits.ewma_upper,
                       upper > kLotCusum.h || lower > kLotCusum.h});
        // A signal is acted on: both charts start again from the next lot.
        if (out.back().ewma_signal || out.back().cusum_signal) {
            // Reset only after push_back, so the point keeps the figures that signalled.
            e = r.mean;
            upper = lower = 0;
        }
    }
    return out;
}

}  // namespace tavik::otptool::statistics
