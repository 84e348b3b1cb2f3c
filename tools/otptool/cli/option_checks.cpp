// SPDX-License-Identifier: Apache-2.0
#include "option_checks.h"

#include <cstdlib>

namespace tavik::otptool {

// Builds each CLI11 validator once, as a function-local static, and hands out a reference to it. A
// check returns an empty string to accept the value and a message to refuse it.
const CLI::Validator& non_empty_path() {
    static const CLI::Validator check(
        [](std::string& value) { return value.empty() ? std::string("an empty path names no file") : std::string(); }, "");
    return check;
}

const CLI::Validator& percent_text() {
    static const CLI::Validator check(
        [](std::string& value) {
            const std::string problem = "expected a number from 0 to 100 in decimal digits, such as 1 or 2.5, got '" + value + "'";
            std::size_t digits = 0, dots = 0;
            for (const char c : value) {
                if (c >= '0' && c <= '9') ++digits;
                else if (c == '.' && ++dots == 1) continue;
                else return problem;
            }
            // Only digits and at most one dot get this far, so this refuses "", ".", ".5" and
            // "5.", which strtod would read as numbers or as zero.
            if (digits == 0 || value.front() == '.' || value.back() == '.') return problem;
            if (std::strtod(value.c_str(), nullptr) > 100.0) return problem;
            return std::string();
        },
        "");
    return check;
}

}  // namespace tavik::otptool
