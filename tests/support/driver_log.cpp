// SPDX-License-Identifier: Apache-2.0
#include "driver_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "format/host_contract.h"

namespace tavik::test {

namespace {

// Turns captured log lines into entries that compare without their source line numbers, and builds
// or reads back the expectations to compare them with. The parsers share read_prefix, which
// accepts either a real number or "#"; logged_lines feeds the filters, and expect_lines reports
// the first difference. Mismatches are raised as test failures while parsing goes on, so one bad
// line does not hide the rest. The capture is read afresh on each call, so results depend on when
// it was last cleared.
constexpr std::string_view kFullPrefix = "<SENSOR><ERROR> ";
constexpr int kDriverPriority = 6;  // error
constexpr std::string_view kDriverTag = "mm-camera";

// Plain ASCII ranges, so the result does not depend on the locale.
bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads "<name><after_name><line number><after_number>" from `at`, the name a C
// identifier and the number counted from 1 (or "#" where `masked`). Returns
// where the text starts and stores the name, or returns npos.
std::size_t read_prefix(std::string_view s, std::size_t at, std::string_view after_name, std::string_view after_number,
                        std::string& name, bool masked = false) {
    // For "print_matrix:42,x" read from 0 with ":" and ",", the name ends at 12, the number spans
    // 13 to 15, and the text starts at 16.
    std::size_t end = at;
    if (end == s.size() || !is_name_start(s[end])) return std::string_view::npos;
    while (end < s.size() && is_name_char(s[end])) ++end;
    const std::string_view found = s.substr(at, end - at);
    // `end` is at most the size, so substr cannot throw; a line that stops early yields a shorter
    // piece and fails the comparison.
    if (s.substr(end, after_name.size()) != after_name) return std::string_view::npos;
    const std::size_t number = end + after_name.size();
    end = number;
    if (masked) {
        if (s.substr(number, 1) != "#") return std::string_view::npos;
        ++end;
    }
    while (!masked && end < s.size() && is_digit(s[end])) ++end;
    // Rejects a missing number and a leading zero, so "0" and "012" both fail. The first test must
    // stay first: it keeps s[number] from being read past the end.
    if (end == number || s[number] == '0') return std::string_view::npos;
    if (s.substr(end, after_number.size()) != after_number) return std::string_view::npos;
    // Stored only once the whole prefix has matched, so a failed read leaves `name` untouched.
    name = found;
    return end + after_number.size();
}

}  // namespace

// PrintToString quotes and escapes the text, which makes a missing or extra newline visible in a
// failure message.
std::ostream& operator<<(std::ostream& out, const entry& e) {
    if (e.form == prefix::full) return out << kFullPrefix << e.function << ": #: " << testing::PrintToString(e.text);
    return out << e.function << ":#," << testing::PrintToString(e.text);
}

entry parse(const log_line& line) {
    EXPECT_EQ(line.priority, kDriverPriority) << line.text;
    EXPECT_EQ(line.tag, kDriverTag) << line.text;
    const std::string_view s = line.text;
    const bool is_full = s.starts_with(kFullPrefix);
    std::string function;
    const std::size_t text_start = is_full ? read_prefix(s, kFullPrefix.size(), ": ", ": ", function)
                                           : read_prefix(s, 0, ":", ",", function);
    if (text_start == std::string_view::npos) {
        ADD_FAILURE() << "not a driver log line: " << testing::PrintToString(line.text);
        return {prefix::brief, "?", line.text};
    }
    return {is_full ? prefix::full : prefix::brief, std::move(function), std::string(s.substr(text_start))};
}

// parse_masked reads this form back to an equal entry, so the two must change together.
std::string masked(const log_line& line) {
    const entry e = parse(line);
    if (e.form == prefix::full) return std::string(kFullPrefix) + e.function + ": #: " + e.text;
    return e.function + ":#," + e.text;
}

entry parse_masked(const std::string& text) {
    const std::string_view s = text;
    const bool is_full = s.starts_with(kFullPrefix);
    std::string function;
    const std::size_t text_start = is_full ? read_prefix(s, kFullPrefix.size(), ": ", ": ", function, true)
                                           : read_prefix(s, 0, ":", ",", function, true);
    if (text_start == std::string_view::npos) {
        ADD_FAILURE() << "not a log line with its line number masked: " << testing::PrintToString(text);
        return {prefix::brief, "?", text};
    }
    return {is_full ? prefix::full : prefix::brief, std::move(function), std::string(s.substr(text_start))};
}

std::vector<entry> logged_lines() {
    std::vector<entry> out;
    for (const log_line& line : captured().log) out.push_back(parse(line));
    return out;
}

std::vector<entry> lines_of(const std::vector<entry>& log, std::string_view function) {
    std::vector<entry> out;
    for (const entry& e : log)
        if (e.function == function) out.push_back(e);
    return out;
}

std::vector<entry> lines_of(std::string_view function) { return lines_of(logged_lines(), function); }

// For a log of decoder, checksum, decoder, other, the first three are returned. Checksum lines
// ahead of the decoder's first line are left out, and a decoder that never logged gives an empty
// result, since both searches then stop at the end.
std::vector<entry> part_of(const std::vector<entry>& log, std::string_view decoder) {
    const auto belongs = [&](const entry& e) {
        return e.function == decoder || e.function == fn::checksum || e.function == fn::matrix;
    };
    auto first = std::find_if(log.begin(), log.end(), [&](const entry& e) { return e.function == decoder; });
    auto last = std::find_if_not(first, log.end(), belongs);
    return {first, last};
}

std::vector<entry> part_of(std::string_view decoder) { return part_of(logged_lines(), decoder); }

bool contains(const std::vector<entry>& log, const entry& e) {
    return std::find(log.begin(), log.end(), e) != log.end();
}

// `more` must be another vector than `to`, because insert may not take iterators into its own
// container.
void append(std::vector<entry>& to, const std::vector<entry>& more) { to.insert(to.end(), more.begin(), more.end()); }

void expect_lines(const std::vector<entry>& actual, const std::vector<entry>& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] == expected[i]) continue;
        ADD_FAILURE() << "log line " << i << " differs\n  actual:   " << actual[i] << "\n  expected: " << expected[i];
        return;
    }
    if (actual.size() > common) ADD_FAILURE() << "unexpected log line " << common << ": " << actual[common];
    if (expected.size() > common) ADD_FAILURE() << "missing log line " << common << ": " << expected[common];
}

// The status value is written in decimal and only on failure: 16 gives the vendor pair, the fail
// pair and then "16", while 0 gives two pairs.
property_list properties_for(uint32_t status) {
    property_list out = {{otp::kVendorKey, otp::kVendorValue}};
    if (status == 0) {
        out.emplace_back(otp::kStatusKey, otp::kStatusOk);
    } else {
        out.emplace_back(otp::kStatusKey, otp::kStatusFail);
        out.emplace_back(otp::kStatusValueKey, std::to_string(status));
    }
    return out;
}

uint32_t published_status() {
    const std::string* status = nullptr;
    const std::string* value = nullptr;
    // No early exit: a later write of the same key replaces an earlier one, so the latest run's
    // status wins.
    for (const auto& [key, v] : captured().properties) {
        if (key == otp::kStatusKey) status = &v;
        if (key == otp::kStatusValueKey) value = &v;
    }
    if (status == nullptr) {
        ADD_FAILURE() << "the run published no status";
        // All bits set, so a missing status cannot be taken for the 0 that means "ok".
        return ~0u;
    }
    // Returns before `value` is looked at, so a value left by an earlier failing run has no
    // effect.
    if (*status == "ok") return 0;
    EXPECT_EQ(*status, "fail");
    if (value == nullptr) {
        ADD_FAILURE() << "status \"fail\" without a value";
        return ~0u;
    }
    // stoul throws if the value does not start with a number.
    return static_cast<uint32_t>(std::stoul(*value));
}

}  // namespace tavik::test
