// SPDX-License-Identifier: Apache-2.0
// One text field of a CSV line as otptool writes it (RFC 4180 quoting) with
// spreadsheet formulas neutralised: a field beginning with '=', '+', '-',
// '@', TAB or CR would be evaluated by a spreadsheet, so it gets a leading
// "'"; a field already beginning with "'" gets one as well, so that dropping
// one leading "'" from any field that has one always gives back the text.
// Number fields are not text fields and are written as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavik::otptool {

// Appends `field` to `line`, neutralised and then quoted when it holds a
// comma, a quote, CR or LF (quotes doubled). A NUL byte is written as U+FFFD.
void append_csv_text(std::string& line, std::string_view field);

// Writes `count` bytes as lowercase hex, two digits a byte, at `out`.
void write_hex(char* out, const uint8_t* bytes, std::size_t count);

}  // namespace tavik::otptool
