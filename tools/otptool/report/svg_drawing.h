// SPDX-License-Identifier: Apache-2.0
// Drawing values in SVG: a linear scale, round tick values, coordinates
// written short and text placed at a point.
#pragma once

#include <string>
#include <vector>

namespace tavik::otptool {

struct linear_scale {
    double from_low, from_high;  // values
    double to_low, to_high;      // SVG coordinates
    double operator()(double v) const;
};

// [low, high] widened by `fraction` of its span on both sides; a span of
// zero becomes one unit wide.
linear_scale padded_scale(double low, double high, double fraction, double to_low, double to_high);

// About `count` round values (1, 2 or 5 times a power of ten apart) inside [low, high].
std::vector<double> nice_ticks(double low, double high, int count);

// A coordinate or a tick value with at most `decimals` decimals, trailing zeros dropped.
std::string svg_number(double v, int decimals = 1);

// A <text> element at (x, y); `content` is HTML already escaped.
std::string svg_text(double x, double y, const char* anchor, const std::string& content, const char* css = "");

}  // namespace tavik::otptool
