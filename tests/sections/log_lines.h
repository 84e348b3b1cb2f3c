// Captured log lines reduced to what the tests compare: the prefix form, the
// function that logged and the text after the prefix. Every line is checked
// for the driver's priority and tag and for a source line number; the number
// is then dropped, so expectations do not depend on where a call sits in its
// source file.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "driver_harness.h"

namespace tavik::test {

enum class prefix {
    full,   // "<SENSOR><ERROR> function: line: text"
    brief,  // "function:line,text"
};

struct logged {
    prefix form;
    std::string function;
    std::string text;
    bool operator==(const logged&) const = default;
};
std::ostream& operator<<(std::ostream& out, const logged& line);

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

inline logged full(std::string function, std::string text) { return {prefix::full, std::move(function), std::move(text)}; }
inline logged brief(std::string function, std::string text) { return {prefix::brief, std::move(function), std::move(text)}; }

// One captured line; a line without the driver's priority, tag or a prefix
// with a positive line number is a test failure.
logged parse(const log_line& line);
// Everything captured since the last clear, in order.
std::vector<logged> logged_lines();
// Only the lines a function logged itself, in order.
std::vector<logged> lines_of(const std::vector<logged>& lines, const std::string& function);
std::vector<logged> lines_of(const std::string& function);

// The part of a decoding run that one decoder produced: from its first line
// up to the first later line of another decoder or of the sequence. The
// checksum routine's and print_matrix's lines belong to the part they fall in.
std::vector<logged> part_of(const std::vector<logged>& lines, const std::string& decoder);
std::vector<logged> part_of(const std::string& decoder);

// Compares two sequences and reports the first line that differs, with its
// index, instead of printing hundreds of lines.
void expect_lines(const std::vector<logged>& actual, const std::vector<logged>& expected);

// The otp_status the latest decoding run published: 0 for "ok", else the
// value property. A run that wrote no status property is a test failure.
unsigned published_status();

}  // namespace tavik::test
