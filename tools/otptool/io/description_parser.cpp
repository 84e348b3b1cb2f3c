// SPDX-License-Identifier: Apache-2.0
// A description's text into its JSON value, refusing what nlohmann's own DOM
// parser would accept silently or what would break later: a key given twice
// in one object (the parser would keep the last), nesting deeper than any
// description needs (every later walk over the value recurses), and numbers
// beyond any range. Each problem names the field path where it occurred.
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "description.h"
#include "input_error.h"
#include "shown_value.h"

namespace tavik::otptool {

namespace {

// A description nests three deep (section, uninterpreted, value); a little
// room beyond that still gets the type errors of the fields themselves.
constexpr std::size_t kMaxDepth = 16;

// Builds the value as nlohmann's DOM parser does, keeping the path of the
// value being read and stopping at the first problem.
class description_builder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit description_builder(const std::string& file) : file_(file) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(number_integer_t v) { return put(v); }
    bool number_unsigned(number_unsigned_t v) { return put(v); }
    bool number_float(number_float_t v, const string_t&) { return put(v); }
    bool string(string_t& v) { return put(std::move(v)); }
    bool binary(binary_t& v) { return put(std::move(v)); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // The ordered object looks a key up by a linear scan: the keys seen so
    // far are kept in a hash set beside it, so an object of n keys costs n.
    bool key(string_t& k) {
        frame& f = open_.back();
        if (!f.keys.insert(k).second) {
            f.key = k;
            return fail(path(), "the key " + shown(json(k)) + " appears twice in this object");
        }
        f.key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& e) {
        // 406: a number the lexer read that no double holds, such as 1e400.
        if (e.id == 406) return fail(path(), "the number " + shown_text(token) + " is beyond any range");
        std::string what = cut_token(e.what(), token);
        if (const std::size_t end = what.find("] "); what.starts_with("[json.exception") && end != std::string::npos)
            what.erase(0, end + 2);
        const std::string where = open_.empty() ? "" : " (in " + path() + ")";
        error_ = file_error(file_, "malformed JSON: " + what + where);
        return false;
    }

    // The value read, or the problem that stopped the parse.
    json take(bool parsed) {
        if (error_) throw *error_;
        if (!parsed) throw file_error(file_, "malformed JSON");
        return std::move(root_);
    }

private:
    struct frame {
        json* value;
        std::string key;  // objects: the key of the member being read
        std::unordered_set<std::string> keys;  // objects: every key read so far
    };

    // The path of the value being read: section.field[index]... Each array
    // but the innermost holds the open value as its last element; the
    // innermost is about to get its next one.
    std::string path() const {
        std::string p;
        for (std::size_t i = 0; i < open_.size(); ++i) {
            const json& v = *open_[i].value;
            if (v.is_object()) {
                p += (p.empty() ? "" : ".") + shown_key(open_[i].key);
            } else {
                const std::size_t index = i + 1 < open_.size() ? v.size() - 1 : v.size();
                p += "[" + std::to_string(index) + "]";
            }
        }
        return p.empty() ? "(top level)" : p;
    }

    json* put(json v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        frame& f = open_.back();
        if (f.value->is_object()) {
            // A new key (key() refused a repeated one): appended without a lookup.
            auto& members = static_cast<json::object_t::Container&>(f.value->get_ref<json::object_t&>());
            members.emplace_back(f.key, std::move(v));
            return &members.back().second;
        }
        f.value->push_back(std::move(v));
        return &f.value->back();
    }

    bool open(json empty) {
        if (open_.size() >= kMaxDepth)
            return fail(path(), "nested deeper than " + std::to_string(kMaxDepth) + " levels");
        open_.push_back({put(std::move(empty)), {}, {}});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    bool fail(const std::string& where, const std::string& problem) {
        error_ = field_error(file_, where, problem);
        return false;
    }

    // nlohmann's message ends with "last read: '<token>'" (and maybe
    // "; expected ..."): the token, which can be the rest of the file, is cut.
    static std::string cut_token(const std::string& what, const std::string& token) {
        const std::string marker = "; last read: '";
        const std::size_t at = what.find(marker);
        if (at == std::string::npos || token.empty()) return what;
        const std::size_t start = at + marker.size();
        const std::string_view rest = std::string_view(what).substr(start);
        if (!rest.starts_with(token)) return what;
        return what.substr(0, start) + shown_text(token) + what.substr(start + token.size());
    }

    const std::string& file_;
    json root_;
    std::vector<frame> open_;
    std::optional<input_error> error_;
};

}  // namespace

json parse_description(const std::string& text, const std::string& file) {
    description_builder builder(file);
    bool parsed = false;
    try {
        parsed = json::sax_parse(text, &builder);
    } catch (const json::exception& e) {
        throw file_error(file, std::string("malformed JSON: ") + shown_text(e.what()));
    }
    return builder.take(parsed);
}

}  // namespace tavik::otptool
