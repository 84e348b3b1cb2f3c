// SPDX-License-Identifier: Apache-2.0
#include "svg_drawing.h"

#include <cmath>
#include <cstdio>

namespace tavik::otptool {

// Provides the arithmetic and text behind the charts. padded_scale builds a linear_scale, whose
// call operator maps a value to a coordinate; nice_ticks picks values to label, and svg_number
// writes both compactly. A scale with no span maps everything to the middle of its target.
double linear_scale::operator()(double v) const {
    const double span = from_high - from_low;
    const double f = span == 0 ? 0.5 : (v - from_low) / span;
    return to_low + f * (to_high - to_low);
}

linear_scale padded_scale(double low, double high, double fraction, double to_low, double to_high) {
    if (high - low <= 0) {
        low -= 0.5;
        high += 0.5;
    }
    const double pad = (high - low) * fraction;
    return {low - pad, high + pad, to_low, to_high};
}

std::vector<double> nice_ticks(double low, double high, int count) {
    std::vector<double> ticks;
    const double span = high - low;
    // Written as a negation so that a NaN span is refused as well.
    if (!(span > 0) || count < 1) return ticks;
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    // Climbs to the first step not below the raw spacing. For 0 to 3 with count 5, raw is 0.6 and
    // power 0.1, so the step goes 0.2, 0.5, 1 and the ticks are 0, 1, 2, 3.
    for (const double m : {2.0, 5.0, 10.0})
        if (raw > step) step = m * power;
    // Repeated adding gathers rounding error; the small tolerance keeps a tick that falls on the
    // upper end.
    for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step)
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

std::string svg_number(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A small negative such as -0.04 rounds to -0.0 at one decimal and is trimmed to -0.
    return s == "-0" ? "0" : s;
}

std::string svg_text(double x, double y, const char* anchor, const std::string& content, const char* css) {
    return "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" text-anchor=\"" + anchor + "\" class=\"" +
           css + "\">" + content + "</text>";
}

}  // namespace tavik::otptool
