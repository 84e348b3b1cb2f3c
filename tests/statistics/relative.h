// SPDX-License-Identifier: Apache-2.0
// A double compared with a written-out figure to a relative tolerance.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

namespace tavik::otptool::statistics::testing {

inline ::testing::AssertionResult within(double actual, double expected, double relative) {
    if (std::fabs(actual - expected) <= relative * std::fabs(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected << " within " << relative
                                         << " (relative error " << std::fabs(actual - expected) / std::fabs(expected)
                                         << ")";
}

}  // namespace tavik::otptool::statistics::testing
