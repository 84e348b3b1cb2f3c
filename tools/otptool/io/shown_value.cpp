// SPDX-License-Identifier: Apache-2.0
#include "shown_value.h"

#include <cstdio>

namespace tavik::otptool {

namespace {

// Appends to `out` until it holds more than kShownLength characters; longer
// values are never serialised whole (nor recursed into: each level of
// nesting adds a character, so the recursion ends within kShownLength steps).
class bounded_writer {
public:
    // The limit is passed by the 41st character, which is counted but not stored, so a value of
    // exactly 40 characters comes out whole and without dots.
    bool full() const { return characters_ > kShownLength; }

    enum class escaping { none, controls, json_string };

    void text(std::string_view s, escaping e) {
        for (std::size_t i = 0; i < s.size() && !full(); ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            const bool quote = e == escaping::json_string && (c == '"' || c == '\\');
            if (e != escaping::none && (c < 0x20 || c == 0x7F || quote)) {
                char buf[8];
                if (c == '"' || c == '\\')
                    std::snprintf(buf, sizeof buf, "\\%c", c);
                else
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                append(buf);
                continue;
            }
            // A UTF-8 continuation byte belongs to the character before it, up
            // to the three a character has: a run of them counts too.
            if ((c & 0xC0) != 0x80 || ++continuations_ > 3) {
                ++characters_;
                continuations_ = 0;
            }
            if (!full()) out_.push_back(static_cast<char>(c));
        }
    }

    void value(const json& v) {
        if (full()) return;
        if (v.is_string()) {
            append("\"");
            text(v.get_ref<const std::string&>(), escaping::json_string);
            append("\"");
        } else if (v.is_object()) {
            append("{");
            bool first = true;
            for (auto it = v.begin(); it != v.end() && !full(); ++it, first = false) {
                if (!first) append(", ");
                append("\"");
                text(it.key(), escaping::json_string);
                append("\": ");
                value(it.value());
            }
            // Adds nothing once the writer is full, so a cut object ends in dots with no closing
            // brace.
            append("}");
        } else if (v.is_array()) {
            append("[");
            for (std::size_t i = 0; i < v.size() && !full(); ++i) {
                if (i > 0) append(", ");
                value(v[i]);
            }
            append("]");
        } else {
            append(v.dump());  // a number, true, false or null: short
        }
    }

    std::string result() const { return full() ? out_ + "..." : out_; }

private:
    void append(std::string_view s) { text(s, escaping::none); }

    std::string out_;
    std::size_t characters_ = 0;
    std::size_t continuations_ = 0;  // since the last character began
};

bool plain_key(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

}  // namespace

std::string shown(const json& v) {
    bounded_writer w;
    w.value(v);
    return w.result();
}

// Quotes and backslashes stay as they are here, and no quotes are put around the text.
std::string shown_text(std::string_view text) {
    bounded_writer w;
    w.text(text, bounded_writer::escaping::controls);
    return w.result();
}

std::string shown_key(std::string_view key) {
    if (plain_key(key) && key.size() <= kShownLength) return std::string(key);
    // A UTF-8 character takes at most 4 bytes, so 160 bytes are enough: after the opening quote,
    // the 40th character already passes the limit, before a character split by substr could be
    // shown. A plain key of 50 letters gives the quote, 39 letters and the dots.
    return shown(json(std::string(key.substr(0, 4 * kShownLength))));
}

}  // namespace tavik::otptool
