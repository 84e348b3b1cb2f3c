// SPDX-License-Identifier: Apache-2.0
// ln c4(n), shared by the capability's bias correction and the S chart.
#pragma once

namespace tavik::otptool::statistics {

// ln c4(n) = ½ ln(2 / (n - 1)) + ln Γ(n / 2) - ln Γ((n - 1) / 2), through
// the ratio of the two gammas, which keeps its digits as c4 tends to 1.
double log_c4(double n);

}  // namespace tavik::otptool::statistics
