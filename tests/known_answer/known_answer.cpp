// SPDX-License-Identifier: Apache-2.0
#include "known_answer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "driver_log.h"

namespace tavik::test::known {

namespace {

// The end check in image() also spells this size out in its message, so the two numbers change
// together.
constexpr std::size_t kImageBytes = 4954;

// Strips spaces and tabs only, so a carriage return stays. For "  ab " the first kept index is 2
// and the last 3, giving length 2; a blank string gives an empty one.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The line without its comment ("# ..."), trimmed.
std::string content(const std::string& line) { return trimmed(line.substr(0, line.find('#'))); }

std::vector<std::string> tokens(const std::string& s) {
    std::istringstream in(s);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Checking size and digits first matters because std::stoul alone would also take a sign, leading
// blanks or "0x". "7f" gives 127; "7F" and "7" throw.
uint8_t hex_byte(const std::string& token, const std::string& where) {
    if (token.size() != 2 || token.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw std::runtime_error(where + ": not a byte in lowercase hex: " + token);
    return static_cast<uint8_t>(std::stoul(token, nullptr, 16));
}

}  // namespace

std::filesystem::path file(const std::string& name, const char* suffix) {
    return std::filesystem::path(TAVIK_KNOWN_ANSWER_DIR) / (name + suffix);
}

std::string text(const std::filesystem::path& path) {
    // Binary mode keeps the bytes unchanged, which also lets callers read images and tool output
    // through here.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> image(const std::string& name) {
    const std::filesystem::path path = file(name, ".hex");
    std::istringstream in(text(path));
    std::vector<uint8_t> out;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const std::string where = path.filename().string() + ":" + std::to_string(number);
        // With no bar at all, bar + 1 wraps round to 0 and the second search also finds nothing,
        // so the check below covers both cases.
        const auto bar = line.find('|'), second = line.find('|', bar + 1);
        if (bar == std::string::npos || second == std::string::npos)
            throw std::runtime_error(where + ": not \"offset | bytes | field\"");
        // The offset is decimal and must equal the number of bytes read so far: after a first line
        // of 16 bytes the next must say 16. A dropped, repeated or swapped line therefore fails
        // where it occurs.
        const std::string offset = trimmed(line.substr(0, bar));
        if (offset.empty() || offset.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(offset) != out.size())
            throw std::runtime_error(where + ": offset " + offset + " where " + std::to_string(out.size()) +
                                     " was next");
        // Only the middle column is read as bytes; the text after the second bar is free.
        for (const std::string& t : tokens(line.substr(bar + 1, second - bar - 1))) out.push_back(hex_byte(t, where));
    }
    // Lines missing from the end leave all earlier offsets right, so only the total can reveal
    // them.
    if (out.size() != kImageBytes)
        throw std::runtime_error(path.string() + ": " + std::to_string(out.size()) + " bytes, not 4954");
    return out;
}

expectation expected(const std::string& name) {
    const std::filesystem::path path = file(name, ".expected");
    std::istringstream in(text(path));
    expectation out;
    std::string part;
    // Set by the first line of bytes under [export], not by the header, so an [export] part with
    // no bytes still means that no file is expected.
    bool export_given = false;
    std::vector<uint8_t> export_bytes;
    for (std::string line; std::getline(in, line);) {
        const std::string s = content(line);
        if (s.empty()) continue;
        if (s.front() == '[') {
            // The header is kept as written, brackets included. An unknown one is rejected only
            // when a line follows it.
            part = s;
            continue;
        }
        std::vector<std::string> t = tokens(s);
        if (part == "[record]") {
            // The lookup creates the member if it is new and otherwise appends: "m 1 2" followed
            // by "m 3" gives 1, 2, 3. A name without values is still recorded, with an empty list.
            auto& values = out.record[t.front()];
            values.insert(values.end(), t.begin() + 1, t.end());
        } else if (part == "[properties]") {
            if (t.size() != 2) throw std::runtime_error(path.string() + ": a property is a key and a value: " + s);
            out.properties.emplace_back(t[0], t[1]);
        } else if (part == "[items]") {
            for (const std::string& v : t) out.items.push_back(static_cast<uint32_t>(std::stoul(v)));
        } else if (part == "[export]") {
            export_given = true;
            for (const std::string& v : t) export_bytes.push_back(hex_byte(v, path.string()));
        } else {
            throw std::runtime_error(path.string() + ": a line outside any part: " + s);
        }
    }
    if (export_given) out.export_file = std::move(export_bytes);
    return out;
}

// Nothing is added between the pieces, so any line ends must come from masked() itself.
std::string masked_log(const std::vector<log_line>& log) {
    std::string out;
    for (const log_line& line : log) out += masked(line);
    return out;
}

}  // namespace tavik::test::known
