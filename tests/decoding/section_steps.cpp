/*
 * Holds the expected log lines and effects of each section's decoding step in one table, so that
 * the tests share a single description of them. The tests walk the table in order or look up one
 * section, then build the start of a step, or the whole step of a cut-off section, from the row
 * they get. Callers receive references into the table, which is constant and lasts for the whole
 * program.
 */
#include "section_steps.h"

#include <cstdio>
#include <stdexcept>

namespace tavik::test {

namespace {

using otp::section_id;

// The end is exclusive, so callers add the size of the last member to its offset. Everything
// declared between the two members is covered, and first must not lie behind end, or the unsigned
// size wraps.
constexpr member_range span(std::size_t first, std::size_t end) { return {first, end - first}; }

// Rows stand in the order the decoders run, which is not the image order: lens shading comes
// before autofocus. Texts must match the log exactly. The number after the invalid line is the
// index of the validity flag, and nullopt means that the section has no such flag or fills no
// record members.
const std::vector<section_step> kRunningOrder = {
    {section_id::module_info, fn::module_info, line(fn::module_info, "Enter\n"), false,
     line(fn::module_info, "empty module info!\n"),
     line(fn::module_info, "s5k2l9_failed: module info invalid data\n"), std::nullopt, std::nullopt},
    {section_id::white_balance, fn::white_balance, line(fn::white_balance, "Enter\n"), false,
     line(fn::white_balance, "AWB : empty\n"), line(fn::white_balance, "s5k2l9_failed: awb data invalid data\n"), 2,
     span(offsetof(eeprom_ctrl, r_over_g), offsetof(eeprom_ctrl, gr_over_gb) + sizeof(float))},
    {section_id::lens_shading, fn::lens_shading, line(fn::lens_shading, "Enter\n"), false,
     line(fn::lens_shading, "s5k2l9_failed LSC : empty\n"),
     line(fn::lens_shading, "s5k2l9_failed: lsc data invalid data\n"), 3,
     member_range{offsetof(eeprom_ctrl, lsc_tables), sizeof(eeprom_ctrl::lsc_tables)}},
    {section_id::autofocus, fn::autofocus, line(fn::autofocus, "Enter\n"), false, line(fn::autofocus, "AF : empty\n"),
     line(fn::autofocus, "s5k2l9_failed: af data invalid data\n"), 1,
     span(offsetof(eeprom_ctrl, macro_dac), offsetof(eeprom_ctrl, starting_dac) + sizeof(int16_t))},
    {section_id::pdaf, fn::pdaf, brief(fn::pdaf, "Enter\n"), true, line(fn::pdaf, "pdaf : empty\n"),
     line(fn::pdaf, "s5k2l9_failed: pdaf data invalid data\n"), std::nullopt,
     span(offsetof(eeprom_ctrl, pdaf_gain), offsetof(eeprom_ctrl, pdccc) + sizeof(pdccc_block))},
    {section_id::arcsoft, fn::arcsoft, line(fn::arcsoft, "arcsoft Enter\n"), false,
     line(fn::arcsoft, "arcsoft : empty\n"), line(fn::arcsoft, "arcsoft data invalid data\n"), std::nullopt,
     std::nullopt},
};

}  // namespace

const std::vector<section_step>& running_order() { return kRunningOrder; }

const section_step& step_for(otp::section_id id) {
    for (const section_step& s : kRunningOrder)
        if (s.id == id) return s;
    // A reference cannot stand for "not found", so a section without a row ends the test with an
    // exception.
    throw std::logic_error("no step for a section");
}

std::vector<entry> opening_lines(const section_step& s, uint8_t flag) {
    std::vector<entry> out = {s.enter};
    if (s.logs_flag) {
        // The longest text, with flag=0xff, takes 19 bytes including the terminator.
        char text[32];
        std::snprintf(text, sizeof text, "xnnn => flag=0x%x\n", unsigned{flag});
        out.push_back(line(s.decoder, text));
    }
    return out;
}

// A section that reaches past the end is rejected before its flag is read, so even PDAF logs no
// flag line here, and there are no checksum lines either.
std::vector<entry> cut_step_lines(const section_step& s) { return {s.enter, s.invalid}; }

}  // namespace tavik::test
