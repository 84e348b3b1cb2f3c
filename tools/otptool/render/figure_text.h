// SPDX-License-Identifier: Apache-2.0
// Figures as a person reads them, in text and on the pages: a number of
// significant digits rather than of decimals, so that a sigma of 0.0000412
// or a p of 1.8e-90 keeps its digits, and a probability below what a double
// carries shown as a bound instead of as 0.
#pragma once

#include <string>

namespace tavik::otptool {

// Below this a computed probability has lost its digits to underflow (the
// tails are products of exponentials that reach the subnormal range near
// 1e-308), so it is shown as "< 1e-300".
inline constexpr double kSmallestShownP = 1e-300;

// v with `digits` significant digits ("%.*g"): 0.547240 → "0.54724", 1.8e-90 → "1.8e-90".
std::string significant(double v, int digits = 4);

// A probability with 3 significant digits, or "< 1e-300" below kSmallestShownP.
std::string p_value_text(double p);

}  // namespace tavik::otptool
