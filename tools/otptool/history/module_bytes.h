// SPDX-License-Identifier: Apache-2.0
// A module row's digest and values as the history holds them (schema
// version 2 on): bytes of a fixed layout, half the size of their text and
// made without formatting a number.
//
// The values: 4 bytes each, in the order the lot's value_names gives, each
// the IEEE 754 binary32 the lot held, most significant byte first (network
// order, the order PostgreSQL's float4send writes); a value the module does
// not have is the quiet NaN 7fc00000. The digest: the SHA-256's 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavik::otptool::history {

inline constexpr std::size_t kBytesPerValue = 4;
inline constexpr uint32_t kAbsentValueBits = 0x7fc0'0000;

// `v` (NaN: absent) in its 4 bytes at `out`.
void put_value(float v, uint8_t* out);

// What a version-1 row held as text, as bytes appended to `out`; false for
// a text that is not one: its values (each the shortest text of a float,
// empty where absent, separated by commas) or its hex digest.
bool values_from_text(std::string_view text, std::vector<uint8_t>& out);
bool bytes_from_hex(std::string_view hex, std::vector<uint8_t>& out);

}  // namespace tavik::otptool::history
