/*
 * Turns the raw captured log into entries that compare without their source line numbers, and
 * builds and checks the lines the tests expect. Lines go from the capture through the prefix
 * parser into a list, which can then be cut down to one step or searched for checksum positions.
 * Reading leaves the capture as it is, so a test clears it between runs to see one run alone.
 */
#include "driver_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <regex>

namespace tavik::test {

namespace {

// Each prefix form: the function's name, then a source line counted from 1.
const std::regex kFullPrefix("<SENSOR><ERROR> ([A-Za-z_][A-Za-z0-9_]*): [1-9][0-9]*: ");
// The text starts right after the comma, with no space between, whereas the full form takes the
// space after its last colon into the prefix.
const std::regex kBriefPrefix("([A-Za-z_][A-Za-z0-9_]*):[1-9][0-9]*,");

// The functions whose lines end another step. The checksum routine and print_matrix are left out
// because they log in the middle of the step that calls them.
constexpr std::string_view kSteps[] = {fn::sequence, fn::module_info, fn::white_balance, fn::lens_shading,
                                       fn::autofocus, fn::pdaf, fn::arcsoft, fn::items};

bool starts_a_step(const std::string& function) {
    return std::find(std::begin(kSteps), std::end(kSteps), function) != std::end(kSteps);
}

// Wrong priorities and tags are recorded as failures without stopping, so the line is still parsed
// and the rest of the log stays comparable.
entry parse(const log_line& captured_line) {
    EXPECT_EQ(captured_line.priority, 6) << captured_line.text;
    EXPECT_EQ(captured_line.tag, "mm-camera") << captured_line.text;
    std::smatch m;
    // match_continuous ties the match to the start of the line, so a prefix further along does not
    // count. No line fits both forms, as the brief one cannot start with "<".
    for (const auto& [form, is_brief] : {std::pair{&kFullPrefix, false}, std::pair{&kBriefPrefix, true}})
        if (std::regex_search(captured_line.text, m, *form, std::regex_constants::match_continuous))
            return {is_brief, m[1].str(), m.suffix().str()};
    ADD_FAILURE() << "not a driver log line: " << testing::PrintToString(captured_line.text);
    // "?" is no possible function name, so this entry cannot equal an expected line by accident.
    return {true, "?", captured_line.text};
}

}  // namespace

// "#" stands where the source line number was dropped. PrintToString escapes the newline, so a
// difference in line endings is visible in a failure message.
std::ostream& operator<<(std::ostream& out, const entry& e) {
    return out << (e.brief ? "" : "<SENSOR><ERROR> ") << e.function << (e.brief ? ":#," : ": #: ")
               << testing::PrintToString(e.text);
}

std::vector<entry> logged() {
    std::vector<entry> out;
    for (const log_line& l : captured().log) out.push_back(parse(l));
    return out;
}

std::vector<entry> step_of(const std::vector<entry>& log, std::string_view decoder) {
    auto first = std::find_if(log.begin(), log.end(), [&](const entry& e) { return e.function == decoder; });
    // If the decoder never logged, first is already the end, this search covers nothing and the
    // result is empty.
    auto last = std::find_if(first, log.end(), [&](const entry& e) {
        return e.function != decoder && starts_a_step(e.function);
    });
    return {first, last};
}

std::vector<entry> checksum_lines(uint32_t pos, uint32_t sum, uint8_t high_byte, bool good) {
    char summary[128], match[128];
    std::snprintf(summary, sizeof summary, "s5k2l9_Checksum, pos:%u, sum:%u,buf: %u\n", pos, sum, unsigned{high_byte});
    std::snprintf(match, sizeof match, "s5k2l9_eeprom_Checksum good, pos:%u, sum:%u buf: %u\n", pos, sum,
                  unsigned{high_byte});
    std::vector<entry> out = {line(fn::checksum, "Enter\n"), line(fn::checksum, summary)};
    // A mismatch shows only by this line being absent: "Enter", the summary and "Exit" come either
    // way.
    if (good) out.push_back(line(fn::checksum, match));
    out.push_back(line(fn::checksum, "Exit\n"));
    return out;
}

std::vector<uint32_t> checksum_positions(const std::vector<entry>& log) {
    std::vector<uint32_t> out;
    for (const entry& e : log) {
        unsigned pos = 0;
        if (e.function == fn::checksum && std::sscanf(e.text.c_str(), "s5k2l9_Checksum, pos:%u,", &pos) == 1)
            out.push_back(pos);
    }
    return out;
}

bool contains(const std::vector<entry>& log, const entry& e) {
    return std::find(log.begin(), log.end(), e) != log.end();
}

void expect_lines(const std::vector<entry>& actual, const std::vector<entry>& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] == expected[i]) continue;
        ADD_FAILURE() << "line " << i << " differs\n  actual:   " << actual[i] << "\n  expected: " << expected[i];
        return;
    }
    if (actual.size() > common) ADD_FAILURE() << "unexpected line " << common << ": " << actual[common];
    if (expected.size() > common) ADD_FAILURE() << "missing line " << common << ": " << expected[common];
}

}  // namespace tavik::test
