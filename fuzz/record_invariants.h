// SPDX-License-Identifier: Apache-2.0
// What a driver call may do to the host's control record, checked byte by
// byte: each call writes only its own members and leaves every other byte,
// the host's reserved areas included, exactly as the host left it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik::fuzz {

enum class call { decode, lens_shading, item_report };

// Offset of the first byte that differs between the two records and lies
// outside the members `c` may write; nothing when there is none.
std::optional<std::size_t> first_foreign_change(const eeprom_ctrl& before, const eeprom_ctrl& after, call c);

// Empty when the six item words have the report's shape (0, flag, flag, flag,
// 0, 0 with each flag 0 or 1); otherwise what is wrong.
std::string item_report_problem(const eeprom_ctrl& ctrl);

// Every byte of the record set to `fill`, as a host that leaves its own
// pattern in the record would pass it.
void fill_record(eeprom_ctrl& ctrl, unsigned char fill);

}  // namespace tavik::fuzz
