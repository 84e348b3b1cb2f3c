// SPDX-License-Identifier: Apache-2.0
// Values and keys of a description as an error message shows them: never
// longer than a line's worth, whatever the file holds. A 1 GiB string or a
// value nested thousands deep is shown by its first 40 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json_document.h"

namespace tavik::otptool {

inline constexpr std::size_t kShownLength = 40;

// The value as JSON text, cut to kShownLength characters with "..." after.
std::string shown(const json& v);

// Any text (a token the parser read), control characters escaped, cut the same way.
std::string shown_text(std::string_view text);

// An object key as one step of a field path: a plain key as it is, any other
// escaped, and cut the same way.
std::string shown_key(std::string_view key);

}  // namespace tavik::otptool
