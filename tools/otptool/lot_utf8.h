// SPDX-License-Identifier: Apache-2.0
// Paths are bytes; the CSV, the JSON summary and the page are UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace tavik::otptool {

// `text` with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD (overlong forms, surrogates and values past U+10FFFF
// are not well formed).
std::string utf8_replaced(std::string_view text);

}  // namespace tavik::otptool
