// SPDX-License-Identifier: Apache-2.0
// ln c4(n), shared by the capability's bias correction and the S chart.
#pragma once

namespace tavik::otptool::statistics {

// ln c4(n) = ½ ln(2 / (n - 1)) + ln Γ(n / 2) - ln Γ((n - 1) / 2)
//          = ½ ln(2π / (n - 1)) - ln B((n - 1) / 2, ½),
// through the log-beta that keeps its digits for large n (c4 tends to 1).
double log_c4(double n);

}  // namespace tavik::otptool::statistics
