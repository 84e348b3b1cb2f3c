// SPDX-License-Identifier: Apache-2.0
#include "viridis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavik::otptool {

namespace {

// Viridis sampled at 0, 0.1, ..., 1; between these points it is close
// enough to straight lines in sRGB for a heatmap's cells.
constexpr rgb kPoints[] = {
    {68, 1, 84},    {72, 36, 117},  {65, 68, 135},  {53, 95, 141},  {42, 120, 142}, {33, 145, 140},
    {34, 168, 132}, {68, 191, 112}, {122, 209, 81}, {189, 223, 38}, {253, 231, 37},
};

uint8_t mix(uint8_t a, uint8_t b, double f) { return static_cast<uint8_t>(std::lround(a + (b - a) * f)); }

}  // namespace

std::span<const rgb> viridis_points() { return kPoints; }

rgb viridis(double t) {
    const double clamped = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    const double at = clamped * (std::size(kPoints) - 1);
    const std::size_t low = std::min(static_cast<std::size_t>(at), std::size(kPoints) - 2);
    const double f = at - static_cast<double>(low);
    const rgb &a = kPoints[low], &b = kPoints[low + 1];
    return {mix(a.r, b.r, f), mix(a.g, b.g, f), mix(a.b, b.b, f)};
}

std::string css_colour(rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

}  // namespace tavik::otptool
