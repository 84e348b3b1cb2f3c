// SPDX-License-Identifier: Apache-2.0
// The viridis colour scale: perceptually uniform, readable in grey and by
// most colour-blind readers, so that equal steps of a mesh value look like
// equal steps of colour.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavik::otptool {

struct rgb {
    uint8_t r, g, b;
};

// The scale's control points, evenly spaced from 0 (dark violet) to 1 (yellow).
std::span<const rgb> viridis_points();

// The colour at `t`, clamped to 0..1, interpolated between the control points.
rgb viridis(double t);

// "#rrggbb".
std::string css_colour(rgb c);

}  // namespace tavik::otptool
