// SPDX-License-Identifier: Apache-2.0
// Checks of option values that CLI11 would take too readily: a path must
// name something, and a rate is a plain decimal number in its range.
#pragma once

#include <CLI/CLI.hpp>

namespace tavik::otptool {

// An empty value names no file: a usage error for every option taking a path.
const CLI::Validator& non_empty_path();

// A percentage written as plain decimal digits with an optional fraction
// ("1", "2.5", "100"), from 0 to 100: no sign, exponent, hexadecimal, "nan"
// or "inf".
const CLI::Validator& percent_text();

}  // namespace tavik::otptool
