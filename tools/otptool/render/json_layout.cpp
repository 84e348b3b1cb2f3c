// SPDX-License-Identifier: Apache-2.0
#include "json_layout.h"

#include <algorithm>

#include "format/otp_layout.h"

namespace tavik::otptool {

namespace {

// Turns a JSON value into indented text by recursion. put() picks the form from the value's kind;
// put_members and put_elements write the brackets and call put() again two spaces deeper, while
// scalar() ends the descent on one line. A writer starts at the current end of the text, so its
// caller has already written the indent and the key.
constexpr std::size_t kValuesPerLine = otp::kMeshColumns;

// The replace handler writes U+FFFD for bytes that are not UTF-8, where nlohmann's default is to
// throw.
std::string scalar(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

bool is_plain(const json& v) { return !v.is_object() && !v.is_array(); }

void put(std::string& out, const json& v, std::size_t indent);

void put_values(std::string& out, const json& v, std::size_t indent) {
    const bool wrap = v.size() > kValuesPerLine;
    out += wrap ? "[\n" + std::string(indent + 2, ' ') : "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Breaks before the values at index 17, 34 and so on: 20 values give a line of 17 and one
        // of 3, while exactly 17 stay on one line.
        if (i > 0) out += i % kValuesPerLine == 0 && wrap ? ",\n" + std::string(indent + 2, ' ') : ", ";
        out += scalar(v[i]);
    }
    out += wrap ? "\n" + std::string(indent, ' ') + "]" : "]";
}

void put_members(std::string& out, const json& v, std::size_t indent) {
    out += "{\n";
    std::size_t i = 0;
    for (const auto& [key, value] : v.items()) {
        out += std::string(indent + 2, ' ') + scalar(key) + ": ";
        put(out, value, indent + 2);
        out += ++i < v.size() ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + "}";
}

void put_elements(std::string& out, const json& v, std::size_t indent) {
    out += "[\n";
    for (std::size_t i = 0; i < v.size(); ++i) {
        out += std::string(indent + 2, ' ');
        put(out, v[i], indent + 2);
        out += i + 1 < v.size() ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + "]";
}

void put(std::string& out, const json& v, std::size_t indent) {
    // Empty objects and arrays fall through to scalar(), which writes {} or [].
    if (v.is_object() && !v.empty())
        put_members(out, v, indent);
    else if (v.is_array() && !v.empty() && std::all_of(v.begin(), v.end(), is_plain))
        put_values(out, v, indent);
    else if (v.is_array() && !v.empty())
        put_elements(out, v, indent);
    else
        out += scalar(v);
}

}  // namespace

std::string layout_json(const json& doc) {
    std::string out;
    put(out, doc, 0);
    out += "\n";
    return out;
}

std::string compact_json(const json& doc) { return scalar(doc); }

}  // namespace tavik::otptool
