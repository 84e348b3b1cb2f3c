// SPDX-License-Identifier: Apache-2.0
// How every Boost.Math call of the library handles an error. An argument
// outside a function's domain gives NaN, the library's documented answer; a
// result beyond the largest double (a quantile too far out) throws
// std::overflow_error instead of passing for a figure; the arithmetic stays
// in double, so that the x86-64 and ARM builds compute alike.
#pragma once

#include <boost/math/policies/policy.hpp>

namespace tavik::otptool::statistics {

using math_policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::throw_on_error>,
    boost::math::policies::evaluation_error<boost::math::policies::throw_on_error>,
    boost::math::policies::promote_float<false>, boost::math::policies::promote_double<false>>;

}  // namespace tavik::otptool::statistics
