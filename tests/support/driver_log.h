// SPDX-License-Identifier: Apache-2.0
// The captured log as the tests compare it: each line reduced to its prefix
// form, the function that logged it and the text after the prefix. Every line
// is checked for the driver's priority and tag and for a source line number;
// the number is then dropped, so that expectations do not move when code
// moves. Also what a run published through the properties.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver_harness.h"

namespace tavik::test {

enum class prefix {
    full,   // "<SENSOR><ERROR> function: line: text"
    brief,  // "function:line,text"
};

struct entry {
    prefix form;
    std::string function;
    std::string text;  // with its newline
    bool operator==(const entry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const entry& e);

inline entry full(std::string function, std::string text) { return {prefix::full, std::move(function), std::move(text)}; }
inline entry brief(std::string function, std::string text) { return {prefix::brief, std::move(function), std::move(text)}; }

// The functions whose names the driver's lines carry.
namespace fn {
inline constexpr char open_lib[] = "tavik_s5k2l9_ostrel_eeprom_open_lib";
inline constexpr char items[] = "tavik_s5k2l9_ostrel_eeprom_get_calibration_items";
inline constexpr char sequence[] = "tavik_s5k2l9_ostrel_eeprom_format_calibration_data";
inline constexpr char checksum[] = "tavik_s5k2l9_checksum";
inline constexpr char module_info[] = "tavik_s5k2l9_ostrel_eeprom_get_module_info";
inline constexpr char white_balance[] = "tavik_s5k2l9_ostrel_eeprom_format_wbdata";
inline constexpr char lens_shading[] = "tavik_s5k2l9_ostrel_eeprom_format_lensshading";
inline constexpr char matrix[] = "print_matrix";
inline constexpr char autofocus[] = "tavik_s5k2l9_ostrel_eeprom_format_afdata";
inline constexpr char pdaf[] = "tavik_s5k2l9_ostrel_eeprom_format_pdafgain";
inline constexpr char arcsoft[] = "tavik_s5k2l9_ostrel_eeprom_format_arcsoft";
}  // namespace fn

// One captured line. A line with another priority than 6, another tag than
// "mm-camera", or without a prefix that names a function and a source line
// counted from 1 is a test failure.
entry parse(const log_line& line);
// The line as logged, parsed as above, with "#" in place of its source line
// number: how the checked-in logs are written, so that they do not change
// when code moves.
std::string masked(const log_line& line);
// A line written that way, read back.
entry parse_masked(const std::string& text);
// Everything captured since the last clear, in order.
std::vector<entry> logged_lines();

// Only the lines a function logged itself, in order.
std::vector<entry> lines_of(const std::vector<entry>& log, std::string_view function);
std::vector<entry> lines_of(std::string_view function);

// The part of a decoding run that one decoder produced: from its first line
// up to the first later line of any other function than the decoder, the
// checksum routine and print_matrix, whose lines belong to the part they fall in.
std::vector<entry> part_of(const std::vector<entry>& log, std::string_view decoder);
std::vector<entry> part_of(std::string_view decoder);

bool contains(const std::vector<entry>& log, const entry& e);

void append(std::vector<entry>& to, const std::vector<entry>& more);

template <typename... Parts>
std::vector<entry> concat(std::vector<entry> first, const Parts&... rest) {
    (append(first, rest), ...);
    return first;
}

// Compares two sequences and reports the first line that differs, with its
// index, instead of printing hundreds of lines.
void expect_lines(const std::vector<entry>& actual, const std::vector<entry>& expected);

using property_list = std::vector<std::pair<std::string, std::string>>;
// The property writes of a run that published `status`, in their order.
property_list properties_for(uint32_t status);
// The otp_status the latest decoding run published: 0 for "ok", else the
// value property. A run that wrote no status is a test failure.
uint32_t published_status();

}  // namespace tavik::test
