// SPDX-License-Identifier: Apache-2.0
#include "float_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace tavik::otptool {

namespace {

// The float's shortest text, read as the nearest double by from_chars
// (which rounds as strtod does, without its locale and its terminating
// NUL), written by the JSON library.
char* library_text(char* out, float v) {
    char text[kFloatTextSize];
    const char* end = std::to_chars(text, text + sizeof text, v).ptr;
    double shortest = 0;
    std::from_chars(text, end, shortest);
    return nlohmann::detail::to_chars(out, out + kFloatTextSize, shortest);
}

// The float's shortest decimal: `digits` (at most nine, no trailing zero)
// times ten to the `exponent`, from its text in scientific form.
struct decimal {
    bool negative = false;
    uint32_t digits = 0;
    int count = 0;  // of digits
    int exponent = 0;
};

decimal shortest_decimal(float v) {
    char text[kFloatTextSize];
    const char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr;
    const char* p = text;
    decimal d;
    d.negative = *p == '-';
    p += d.negative ? 1 : 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') {
            d.digits = d.digits * 10 + static_cast<uint32_t>(*p - '0');
            ++d.count;
        }
    int scientific = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, scientific);
    d.exponent = scientific - (d.count - 1);
    return d;
}

constexpr int kExactPowers = 22;  // 10^22 is the largest power of ten a double holds exactly
constexpr auto kPowersOfTen = [] {
    std::array<double, kExactPowers + 1> p{};
    p[0] = 1;
    for (int i = 1; i <= kExactPowers; ++i) p[i] = p[i - 1] * 10;
    return p;
}();

// Whether the JSON library writes the double nearest to `d` with d's own
// digits. The library's digit generation (Grisu2: Loitsch, "Printing
// Floating-Point Numbers Quickly and Accurately with Integers", PLDI 2010)
// finds the shortest text that reads back as the double, but within a
// rounding interval narrowed by a few units of its 64-bit arithmetic, a
// small part of the interval: a decimal close to where the interval ends
// gets more digits than it needs (0.3204679 as 0.32046790000000003). Any
// decimal of at most fifteen digits is the only one of its length in a
// double's interval, so a decimal well inside it, here within 0.49 of the
// distance to the next double on its side, is the text written.
//
// With at most nine digits and a power of ten a double holds exactly, the
// quotient of the two is the nearest double to the decimal (IEEE 754
// rounds it correctly), and a fused multiply-add gives its error exactly
// (the remainder of a division is a double itself: Boldo and Daumas,
// "Representable correcting terms for possibly underflowing floating point
// operations", ARITH 16, 2003). A whole number is its own double.
//
// Only decimals without trailing zeros before the point: a float that is a
// whole number with fewer digits than it has is shown by the float's text
// as its exact value (67108888, not 67108890), which the library is left
// to write.
bool written_with_its_digits(const decimal& d) {
    if (d.exponent == 0) return true;
    if (d.exponent < -kExactPowers || d.exponent > 0) return false;
    const double digits = d.digits;
    const double power = kPowersOfTen[static_cast<std::size_t>(-d.exponent)];
    const double nearest = digits / power;
    if (!std::isnormal(nearest)) return false;
    // The decimal less the double, times the power.
    const double error = std::fma(-nearest, power, digits);
    const double next = std::nextafter(nearest, error > 0 ? std::numeric_limits<double>::infinity() : 0.0);
    return std::fabs(error) < 0.49 * std::fabs(next - nearest) * power;
}

// The decimal as the JSON library lays out a double's digits: the point
// inside or after them when the number has at most fifteen digits before
// it ("1234.0" for a whole number), "0." and zeros before them down to
// 0.0001, otherwise one digit, the rest after a point, and an exponent of
// at least two digits with its sign.
char* laid_out(char* out, const decimal& d) {
    char digits[10];
    const auto count = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, d.digits).ptr - digits);
    if (d.negative) *out++ = '-';
    const int point = d.exponent + static_cast<int>(count);  // digits before the point
    constexpr int kMostBeforePoint = 15, kFewestBeforePoint = -3;
    if (d.exponent >= 0 && point <= kMostBeforePoint) {
        std::memcpy(out, digits, count);
        out += count;
        std::memset(out, '0', static_cast<std::size_t>(d.exponent));
        out += d.exponent;
        std::memcpy(out, ".0", 2);
        return out + 2;
    }
    if (point > 0 && point <= kMostBeforePoint) {
        std::memcpy(out, digits, static_cast<std::size_t>(point));
        out += point;
        *out++ = '.';
        std::memcpy(out, digits + point, count - static_cast<std::size_t>(point));
        return out + (count - static_cast<std::size_t>(point));
    }
    if (point >= kFewestBeforePoint && point <= 0) {
        std::memcpy(out, "0.", 2);
        out += 2;
        std::memset(out, '0', static_cast<std::size_t>(-point));
        out += -point;
        std::memcpy(out, digits, count);
        return out + count;
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = '.';
        std::memcpy(out, digits + 1, count - 1);
        out += count - 1;
    }
    const int exponent = point - 1;
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 4, magnitude).ptr;
}

}  // namespace

// Most floats' text is laid out from their own shortest digits; the rest
// (zero, the few near an end of their double's interval, those too small or
// too large for the exact arithmetic) go through the library. Every finite
// float's text was compared with the library's when this was written: the
// same bytes for all 4,278,190,080.
char* write_float_text(char* out, float v) {
    const decimal d = shortest_decimal(v);
    if (d.digits == 0 || !written_with_its_digits(d)) return library_text(out, v);
    return laid_out(out, d);
}

}  // namespace tavik::otptool
