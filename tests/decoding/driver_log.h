// The captured log as the decoding tests compare it: each line split into
// its prefix form, the function that logged it and the text after the prefix.
// The source line number is checked to be there and then dropped, so that
// expectations do not move when code moves.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "driver_harness.h"

namespace tavik::test {

struct entry {
    bool brief;            // "function:line,text" rather than "<SENSOR><ERROR> function: line: text"
    std::string function;
    std::string text;      // with its newline
    bool operator==(const entry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const entry& e);

inline entry line(std::string function, std::string text) { return {false, std::move(function), std::move(text)}; }
inline entry brief(std::string function, std::string text) { return {true, std::move(function), std::move(text)}; }

// Names the driver's lines carry.
namespace fn {
inline constexpr char sequence[] = "tavik_s5k2l9_ostrel_eeprom_format_calibration_data";
inline constexpr char checksum[] = "tavik_s5k2l9_checksum";
inline constexpr char module_info[] = "tavik_s5k2l9_ostrel_eeprom_get_module_info";
inline constexpr char white_balance[] = "tavik_s5k2l9_ostrel_eeprom_format_wbdata";
inline constexpr char lens_shading[] = "tavik_s5k2l9_ostrel_eeprom_format_lensshading";
inline constexpr char matrix[] = "print_matrix";
inline constexpr char autofocus[] = "tavik_s5k2l9_ostrel_eeprom_format_afdata";
inline constexpr char pdaf[] = "tavik_s5k2l9_ostrel_eeprom_format_pdafgain";
inline constexpr char arcsoft[] = "tavik_s5k2l9_ostrel_eeprom_format_arcsoft";
inline constexpr char items[] = "tavik_s5k2l9_ostrel_eeprom_get_calibration_items";
}  // namespace fn

// Every line captured since the last clear. A line with another priority than
// 6, another tag than "mm-camera", or without a prefix and a line number is a
// test failure.
std::vector<entry> logged();

// The lines of one decoder's step: from its first line up to the first line
// of another step's function. The checksum routine's and print_matrix's lines
// belong to the step that called them.
std::vector<entry> step_of(const std::vector<entry>& log, std::string_view decoder);

// The four (or, on a mismatch, three) lines of one checksum call.
std::vector<entry> checksum_lines(uint32_t pos, uint32_t sum, uint8_t high_byte, bool good);

// `pos` of every "s5k2l9_Checksum" line, in order.
std::vector<uint32_t> checksum_positions(const std::vector<entry>& log);

bool contains(const std::vector<entry>& log, const entry& e);

// Compares line by line and reports the first difference with its index.
void expect_lines(const std::vector<entry>& actual, const std::vector<entry>& expected);

template <typename... Parts>
std::vector<entry> concat(std::vector<entry> first, const Parts&... rest) {
    (first.insert(first.end(), rest.begin(), rest.end()), ...);
    return first;
}

}  // namespace tavik::test
