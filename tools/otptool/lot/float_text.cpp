// SPDX-License-Identifier: Apache-2.0
#include "float_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavik::otptool {

namespace {

// The JSON library's layout of a double: fixed for a decimal point between
// 10^-4 and 10^15, else one digit, the rest after a point, and an exponent
// of at least two digits with its sign.
constexpr int kFixedAbove = -4;
constexpr int kFixedUpTo = 15;

// `digits` (no zeros at either end) times 10^(point - count), laid out.
char* lay_out(char* out, const char* digits, int count, int point) {
    if (count <= point && point <= kFixedUpTo) {  // 1200.0
        out = std::copy(digits, digits + count, out);
        out = std::fill_n(out, point - count, '0');
        *out++ = '.';
        *out++ = '0';
        return out;
    }
    if (0 < point && point <= kFixedUpTo) {  // 12.5
        out = std::copy(digits, digits + point, out);
        *out++ = '.';
        return std::copy(digits + point, digits + count, out);
    }
    if (kFixedAbove < point && point <= 0) {  // 0.0125
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -point, '0');
        return std::copy(digits, digits + count, out);
    }
    *out++ = digits[0];  // 1.25e-05
    if (count > 1) {
        *out++ = '.';
        out = std::copy(digits + 1, digits + count, out);
    }
    *out++ = 'e';
    const int exponent = point - 1;
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 4, magnitude).ptr;
}

}  // namespace

char* write_float_text(char* out, float v) {
    if (std::signbit(v)) {
        *out++ = '-';
        v = -v;
    }
    if (v == 0) {
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    // The shortest digits in scientific form: d[.ddd]e±XX.
    char text[kFloatTextSize];
    const char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr;
    const char* e = static_cast<const char*>(std::memchr(text, 'e', static_cast<std::size_t>(end - text)));
    char digits[12];
    int count = 0;
    for (const char* c = text; c < e; ++c)
        if (*c != '.') digits[count++] = *c;
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    return lay_out(out, digits, count, exponent + 1);
}

}  // namespace tavik::otptool
