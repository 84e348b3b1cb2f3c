/*
 * Turns captured driver output into entries that tests can compare, and reads back the published
 * status. Each log line is split into prefix form, function name and text; its source line number
 * is checked for shape and then dropped, so moving driver code doesn't break expectations. Tests
 * then pick entries by function or cut out one decoder's consecutive stretch, and compare it with
 * the expected list. The log and the properties come from the shared capture, so a test that wants
 * only later calls must clear it first.
 */
#include "log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string_view>

namespace tavik::test {

namespace {

constexpr std::string_view kFullPrefix = "<SENSOR><ERROR> ";
constexpr int kDriverPriority = 6;  // error
constexpr std::string_view kDriverTag = "mm-camera";

// Reads "<digits><separator>" at `at`; returns the position after it, or npos.
std::size_t skip_line_number(std::string_view s, std::size_t at, std::string_view separator) {
    std::size_t end = at;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    // Rejects a missing number and one with a leading zero, such as 0 or 012.
    if (end == at || s[at] == '0') return std::string_view::npos;  // source lines count from 1
    if (s.substr(end, separator.size()) != separator) return std::string_view::npos;
    return end + separator.size();
}

}  // namespace

// The # marks where the dropped line number stood. PrintToString quotes and escapes the text, so a
// missing newline is visible in a failure.
std::ostream& operator<<(std::ostream& out, const logged& line) {
    if (line.form == prefix::full) return out << kFullPrefix << line.function << ": #: " << testing::PrintToString(line.text);
    return out << line.function << ":#," << testing::PrintToString(line.text);
}

logged parse(const log_line& line) {
    EXPECT_EQ(line.priority, kDriverPriority) << line.text;
    EXPECT_EQ(line.tag, kDriverTag) << line.text;
    const std::string_view s = line.text;
    const bool is_full = s.starts_with(kFullPrefix);
    const std::size_t name_start = is_full ? kFullPrefix.size() : 0;
    // The full form reads "name: 120: text" after its prefix and the brief form "name:120,text",
    // so the separators and the step past the name differ.
    const std::size_t name_end = s.find(is_full ? ": " : ":", name_start);
    const std::size_t text_start =
        name_end == std::string_view::npos
            ? name_end
            : skip_line_number(s, name_end + (is_full ? 2 : 1), is_full ? ": " : ",");
    // A malformed line fails the test but still yields an entry, which keeps entries and captured
    // lines at the same indices.
    if (text_start == std::string_view::npos) {
        ADD_FAILURE() << "not a driver log line: " << testing::PrintToString(line.text);
        return {prefix::brief, "?", line.text};
    }
    return {is_full ? prefix::full : prefix::brief, std::string(s.substr(name_start, name_end - name_start)),
            std::string(s.substr(text_start))};
}

std::vector<logged> logged_lines() {
    std::vector<logged> out;
    for (const log_line& line : captured().log) out.push_back(parse(line));
    return out;
}

std::vector<logged> lines_of(const std::vector<logged>& lines, const std::string& function) {
    std::vector<logged> out;
    for (const logged& line : lines)
        if (line.function == function) out.push_back(line);
    return out;
}

std::vector<logged> lines_of(const std::string& function) { return lines_of(logged_lines(), function); }

std::vector<logged> part_of(const std::vector<logged>& lines, const std::string& decoder) {
    const auto belongs = [&](const logged& line) {
        return line.function == decoder || line.function == fn::checksum || line.function == fn::matrix;
    };
    // Starting at the decoder's own first line leaves out the checksum lines of earlier sections.
    // The stretch ends at the first line of another function, and is empty if the decoder logged
    // nothing.
    auto first = std::find_if(lines.begin(), lines.end(), [&](const logged& l) { return l.function == decoder; });
    auto last = std::find_if_not(first, lines.end(), belongs);
    return {first, last};
}

std::vector<logged> part_of(const std::string& decoder) { return part_of(logged_lines(), decoder); }

void expect_lines(const std::vector<logged>& actual, const std::vector<logged>& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] == expected[i]) continue;
        ADD_FAILURE() << "log line " << i << " differs\n  actual:   " << actual[i] << "\n  expected: " << expected[i];
        // Stops at the first difference, because one extra or missing line would make the
        // following ones differ too.
        return;
    }
    if (actual.size() > common) ADD_FAILURE() << "unexpected log line " << common << ": " << actual[common];
    if (expected.size() > common) ADD_FAILURE() << "missing log line " << common << ": " << expected[common];
}

unsigned published_status() {
    const std::string* status = nullptr;
    const std::string* value = nullptr;
    // Binding by reference matters, as the pointers must refer to the stored strings after the
    // loop. If a key occurs more than once, the last one counts.
    for (const auto& [key, v] : captured().properties) {
        if (key == "persist.camera.otp.main.status") status = &v;
        if (key == "persist.camera.otp.main.status.value") value = &v;
    }
    if (status == nullptr) {
        ADD_FAILURE() << "no status property written";
        // All bits set, so that a missing status can't pass for the 0 that means "ok".
        return ~0u;
    }
    if (*status == "ok") return 0;
    EXPECT_EQ(*status, "fail");
    if (value == nullptr) {
        ADD_FAILURE() << "status \"fail\" without a value";
        return ~0u;
    }
    // Reads the value as decimal: "64" gives 0x40. Text that doesn't start with a number makes
    // stoul throw.
    return static_cast<unsigned>(std::stoul(*value));
}

}  // namespace tavik::test
