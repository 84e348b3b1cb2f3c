// SPDX-License-Identifier: Apache-2.0
// What follows the image in a read of the whole EEPROM part (--whole-part),
// and whether a run of bytes is blank, as an unwritten part reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavik::otptool {

// The bytes of a whole-part read after the image: none (nothing after it,
// or not a whole-part read), blank (every byte 0xFF, or every byte 0x00, as an
// unwritten part reads) or not blank: data beyond the image, which the
// driver never sees (a second image, a part written at the wrong offset).
enum class part_fill : uint8_t { none, blank_ff, blank_00, not_blank };
// "", "0xff", "0x00", "not_blank".
const char* fill_name(part_fill fill);
part_fill fill_of(std::span<const uint8_t> fill);

// The warning for a whole-part read of `source_size` bytes whose fill is not
// blank, or "" when it is.
std::string fill_warning(const std::string& path, std::size_t source_size, part_fill fill);

// 0xFF or 0x00 when every byte of non-empty `bytes` is that byte.
std::optional<uint8_t> blank_byte(std::span<const uint8_t> bytes);

}  // namespace tavik::otptool
