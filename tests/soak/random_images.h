// SPDX-License-Identifier: Apache-2.0
// Random OTP images for long runs: mostly the good module with random damage
// (bytes overwritten, flags changed, the image cut or lengthened), some wholly
// random bytes; checksums repaired for most, as the fuzz target does, so that
// the decoders behind them run.
#pragma once

#include <random>

#include "otp_image_builder.h"

namespace tavik::test::soak {

otpimage::image random_image(std::mt19937& rng);

}  // namespace tavik::test::soak
