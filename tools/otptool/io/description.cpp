// SPDX-License-Identifier: Apache-2.0
#include "description.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <tuple>

#include "format/otp_layout.h"
#include "format/section_check.h"
#include "input_error.h"
#include "input_file.h"
#include "shown_value.h"

namespace tavik::otptool {

namespace {

using otp::field_kind;
using otp::named_field;

// Output is in lower case, while hex_digit() takes either case on the way back in.
constexpr const char* kHexDigits = "0123456789abcdef";
constexpr const char* kAutoChecksum = "auto";

// Two characters per byte, high nibble first: 0x3A becomes "3a". reader::hex() turns such text
// back into the same bytes.
std::string to_hex(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (uint8_t b : bytes) {
        text.push_back(kHexDigits[b >> 4]);
        text.push_back(kHexDigits[b & 0x0F]);
    }
    return text;
}

// The value 0 to 15 of one digit, or nullopt for any other character, so that the caller can
// report its position.
std::optional<uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// The same 16 bits read two ways: a stored 0xFFFE is -2 for a signed field and 65534 for an
// unsigned one. int32_t holds both ranges.
int32_t word_value(std::span<const uint8_t> image, uint32_t offset, bool is_signed) {
    const uint16_t w = otp::word_at(image.data(), offset);
    return is_signed ? static_cast<int16_t>(w) : w;
}

// The JSON shape follows the field's kind: a number, an array of numbers or hexadecimal text.
// put_field() expects the same shape for each kind, so a change to one needs the matching change
// to the other.
json field_value(std::span<const uint8_t> image, const named_field& f) {
    switch (f.kind) {
    case field_kind::byte: return image[f.offset];
    case field_kind::word:
    case field_kind::signed_word: return word_value(image, f.offset, otp::is_signed(f));
    case field_kind::words:
    case field_kind::signed_words: {
        json values = json::array();
        // Words lie two bytes apart, so element k is read at f.offset + 2 * k; `count` is in words
        // here, but in bytes for field_kind::bytes.
        for (uint32_t k = 0; k < f.count; ++k) values.push_back(word_value(image, f.offset + 2 * k, otp::is_signed(f)));
        return values;
    }
    case field_kind::bytes: return to_hex(image.subspan(f.offset, f.count));
    }
    // Reached only for a kind that has no case above, which would show as a JSON null.
    return nullptr;
}

// A checksum word that matches its data is written "auto", so that an edit
// of the data rebuilds with the checksum it now calls for; a word that does
// not match is written as it is stored, and a section cut off by a short image
// keeps its (zero-padded) number, so the image rebuilds to the same bytes.
json checksum_value(std::span<const uint8_t> image, std::size_t size, const named_field& f, otp::section_id id) {
    const otp::section_layout& s = otp::section(id);
    // `size` is the image's real length, while `image` is already padded with zeros. The length
    // test must use `size`, or a section that was cut off could pass as complete and be written as
    // "auto".
    if (otp::section_in_image(static_cast<uint32_t>(size), s) && otp::checksum_of(image.data(), s).matches())
        return kAutoChecksum;
    return field_value(image, f);
}

json describe_section(std::span<const uint8_t> image, std::size_t size, otp::section_id id) {
    json out = json::object();
    for (const named_field& f : otp::section_fields(id)) {
        // The ordered JSON object keeps insertion order, so adding the gaps here puts
        // "uninterpreted" just before the checksum. This is the one place they are written, so a
        // section's table needs a checksum field for its gaps to appear.
        if (f.role == otp::field_role::checksum) {
            json gaps = json::object();
            // `last` is the final byte itself, hence the + 1: a range from 83 to 85 gives three
            // bytes under the key "83". The key is in plain decimal, the form plain_offset()
            // accepts.
            for (const otp::byte_range& r : otp::uninterpreted_ranges(id))
                gaps[std::to_string(r.first)] = to_hex(image.subspan(r.first, r.last - r.first + 1));
            if (!gaps.empty()) out["uninterpreted"] = gaps;
        }
        out[f.name] = f.role == otp::field_role::checksum ? checksum_value(image, size, f, id) : field_value(image, f);
    }
    return out;
}

// Reads the values of one description, reporting each problem with the
// file and the field's path.
class reader {
public:
    explicit reader(const std::string& file) : file_(file) {}

    // Being [[noreturn]], it lets the checks below run straight on to the code that relies on
    // them.
    [[noreturn]] void fail(const std::string& path, const std::string& problem) const {
        throw field_error(file_, path, problem);
    }

    int64_t integer(const json& v, const std::string& path, int64_t min, int64_t max) const {
        const std::string range = std::to_string(min) + " to " + std::to_string(max);
        // The JSON type decides, not the numeric value: 3.0 is a floating-point number and is
        // refused, as is true.
        if (!v.is_number_integer()) fail(path, "expected an integer from " + range + ", got " + shown(v));
        // Values above `max` are caught while still unsigned. Converted first,
        // 18446744073709551615 would turn into -1 and pass for a signed field. The cast of `max`
        // needs it to be non-negative, as it is in every call here.
        if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(max))
            fail(path, shown(v) + " is out of range " + range);
        const int64_t value = v.get<int64_t>();
        if (value < min || value > max) fail(path, shown(v) + " is out of range " + range);
        return value;
    }

    // Hexadecimal text of at most `max_bytes` bytes (exactly, when `exact`).
    std::vector<uint8_t> hex(const json& v, const std::string& path, std::size_t max_bytes, bool exact) const {
        const std::string want = (exact ? "" : "at most ") + std::to_string(max_bytes) + " bytes as hexadecimal text";
        if (!v.is_string()) fail(path, "expected " + want + ", got " + shown(v));
        const std::string& text = v.get_ref<const std::string&>();
        // The odd length is tested on its own because the division drops it: 7 characters would
        // count as 3 bytes.
        if (text.size() % 2 != 0 || text.size() / 2 > max_bytes || (exact && text.size() / 2 != max_bytes))
            fail(path, "expected " + want + ", got " + std::to_string(text.size()) + " characters");
        std::vector<uint8_t> bytes(text.size() / 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::optional<uint8_t> d = hex_digit(text[i]);
            if (!d) fail(path, "character " + std::to_string(i) + " is not a hexadecimal digit");
            // Each digit shifts the one before it up a nibble. For "3a" the byte goes from 0x00 to
            // 0x03 and then to 0x3A.
            bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | *d);
        }
        return bytes;
    }

private:
    // A reference, not a copy: the file name must outlive the reader.
    const std::string& file_;
};

void put_value(const reader& r, otpimage::image& img, uint32_t offset, const json& v, const std::string& path,
               bool is_signed) {
    // The range follows the field's sign, so 40000 is accepted for an unsigned word and refused
    // for a signed one. The cast below then keeps the bit pattern: -2 is stored as 0xFFFE.
    const int64_t value = is_signed ? r.integer(v, path, INT16_MIN, INT16_MAX) : r.integer(v, path, 0, UINT16_MAX);
    otpimage::put_word(img, offset, static_cast<uint16_t>(value));
}

// The counterpart of field_value(). A bad element in an array throws after earlier ones were
// written, which does no harm because build_image() then abandons its local image.
void put_field(const reader& r, otpimage::image& img, const named_field& f, const json& v, const std::string& path) {
    switch (f.kind) {
    case field_kind::byte: img[f.offset] = static_cast<uint8_t>(r.integer(v, path, 0, UINT8_MAX)); return;
    case field_kind::word:
    case field_kind::signed_word: put_value(r, img, f.offset, v, path, otp::is_signed(f)); return;
    case field_kind::words:
    case field_kind::signed_words:
        if (!v.is_array()) r.fail(path, "expected an array of " + std::to_string(f.count) + " integers, got " + shown(v));
        // The count must match exactly; a shorter array is refused rather than leaving the
        // remaining words at their starting values.
        if (v.size() != f.count)
            r.fail(path, std::to_string(v.size()) + " values, expected " + std::to_string(f.count));
        for (uint32_t k = 0; k < f.count; ++k)
            put_value(r, img, f.offset + 2 * k, v[k], path + "[" + std::to_string(k) + "]", otp::is_signed(f));
        return;
    case field_kind::bytes: {
        // Asking for the exact size means the copy fills the field and cannot run into the next
        // one.
        const std::vector<uint8_t> bytes = r.hex(v, path, f.count, true);
        std::copy(bytes.begin(), bytes.end(), img.begin() + f.offset);
        return;
    }
    }
}

// An offset as a description writes it: plain decimal digits, no sign,
// spaces or leading zeros ("83", "0"; not "+83", " 83", "083", "0x53").
// A number beyond the image reads as UINT32_MAX, which no section holds.
std::optional<uint32_t> plain_offset(const std::string& key) {
    // Without leading zeros an offset has a single spelling, so "83" and "083" cannot both name
    // the same byte.
    if (key.empty() || (key.size() > 1 && key[0] == '0')) return std::nullopt;
    uint64_t value = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        // Clamping after each digit keeps the sum within 64 bits however long the key is:
        // "99999999999" ends as 4294967295 instead of wrapping round to a small, valid-looking
        // offset.
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

// "uninterpreted": {"<offset>": "<hex>", ...}; each run starts inside one of
// the section's uninterpreted ranges and stays in it.
void put_uninterpreted(const reader& r, otpimage::image& img, otp::section_id id, const json& v,
                       const std::string& path) {
    if (!v.is_object()) r.fail(path, "expected an object of offsets and hexadecimal bytes, got " + shown(v));
    const otp::uninterpreted ranges = otp::uninterpreted_ranges(id);
    // Runs written so far (first byte, last byte, key): two that share a byte
    // would make the image depend on the order of the keys.
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> runs;
    for (const auto& [key, bytes] : v.items()) {
        const std::string at = path + "." + shown_key(key);
        const std::optional<uint32_t> offset = plain_offset(key);
        if (!offset) r.fail(at, "an offset is written in plain decimal digits, such as \"83\"");
        // Both ends of a range are inclusive, here and in the length limit below.
        const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const otp::byte_range& g) {
            return *offset >= g.first && *offset <= g.last;
        });
        if (range == ranges.end()) r.fail(at, "not the offset of an uninterpreted byte of this section");
        // The limit is what is left of the range from this offset on: in a range from 83 to 90, a
        // run at 85 may hold up to 6 bytes. A shorter run is fine, and the bytes it does not reach
        // keep their starting values.
        const std::vector<uint8_t> data = r.hex(bytes, at, range->last - *offset + 1, false);
        // Empty text writes nothing and is not recorded. Its last byte would be one before its
        // first, and at offset 0 that would wrap round.
        if (!data.empty()) {
            const uint32_t last = *offset + static_cast<uint32_t>(data.size()) - 1;
            // Two inclusive runs share a byte when each starts no later than the other ends: 83 to
            // 86 meets 86 to 88, while 83 to 85 does not.
            for (const auto& [first, end, other] : runs)
                if (*offset <= end && first <= last)
                    r.fail(at, "overlaps the run at " + shown_key(other) + " (bytes " + std::to_string(first) + " to " +
                                   std::to_string(end) + "); runs may not share a byte");
            runs.emplace_back(*offset, last, key);
        }
        std::copy(data.begin(), data.end(), img.begin() + *offset);
    }
}

// For the unknown-field message. "uninterpreted" is added by hand because it is a key of the
// description and not an entry in the field table.
std::string field_names(otp::section_id id) {
    std::string names;
    for (const named_field& f : otp::section_fields(id)) names += std::string(names.empty() ? "" : ", ") + f.name;
    return names + ", uninterpreted";
}

// The type is tested first because get_ref throws on a value that is not a string. The match is
// exact, so "Auto" is not accepted.
bool is_auto(const json& v) { return v.is_string() && v.get_ref<const std::string&>() == kAutoChecksum; }

// A checksum is a word or "auto" (computed, as when it is left out).
void put_checksum(const reader& r, otpimage::image& img, const named_field& f, const json& v, const std::string& path) {
    // The word is left alone here; put_section() reports the checksum as not given, and
    // build_image() then computes it.
    if (is_auto(v)) return;
    // Tested ahead of put_field() so that the message can offer "auto" as well; the range is still
    // checked there.
    if (!v.is_number_integer()) r.fail(path, "expected an integer from 0 to 65535 or \"auto\", got " + shown(v));
    put_field(r, img, f, v, path);
}

// Returns whether the section's checksum was given as a number.
bool put_section(const reader& r, otpimage::image& img, otp::section_id id, const json& v, const std::string& path) {
    if (!v.is_object()) r.fail(path, "expected an object of fields, got " + shown(v));
    bool checksum_given = false;
    const std::span<const named_field> fields = otp::section_fields(id);
    for (const auto& [key, value] : v.items()) {
        const std::string at = path + "." + shown_key(key);
        // Handled before the table lookup, which would refuse it as an unknown field.
        if (key == "uninterpreted") {
            put_uninterpreted(r, img, id, value, at);
            continue;
        }
        const std::string& name = key;  // a structured binding cannot be captured before clang 16
        const auto f = std::find_if(fields.begin(), fields.end(), [&](const named_field& n) { return name == n.name; });
        if (f == fields.end()) r.fail(at, "unknown field; this section has " + field_names(id));
        if (f->role == otp::field_role::checksum) {
            put_checksum(r, img, *f, value, at);
            // "auto" counts as not given. A number counts as given even when it is wrong, so a
            // mismatched checksum from describe_image() survives the rebuild.
            checksum_given = !is_auto(value);
        } else {
            put_field(r, img, *f, value, at);
        }
    }
    return checksum_given;
}

// Returns nullptr for a name that is no section, which lets build_image() go on to try the other
// top-level keys.
const otp::section_layout* section_named(const std::string& name) {
    for (const otp::section_layout& s : otp::kSections)
        if (name == s.name) return &s;
    return nullptr;
}

}  // namespace

json describe_image(std::span<const uint8_t> image) {
    // The padded copy lets every field be read at its offset, even when the image ends before it.
    std::vector<uint8_t> padded(image.begin(), image.end());
    if (padded.size() < otp::kImageSize) padded.resize(otp::kImageSize, 0);
    json doc = json::object();
    // "length" and "trailing" come from opposite size tests, so at most one is written;
    // build_image() refuses a description that has both.
    if (image.size() < otp::kImageSize) doc["length"] = image.size();
    // The bytes come from the padded copy but the size from the original, so that checksum_value()
    // can tell which sections were cut off.
    for (const otp::section_layout& s : otp::kSections) doc[s.name] = describe_section(padded, image.size(), s.id);
    if (image.size() > otp::kImageSize) doc["trailing"] = to_hex(image.subspan(otp::kImageSize));
    return doc;
}

// The order matters: the starting image, then the given fields, then the computed checksums, and
// last the change of length. Any problem throws, so no partly built image is returned.
otpimage::image build_image(const json& description, const std::string& file) {
    const reader r(file);
    if (!description.is_object()) r.fail("(top level)", "expected an object of sections");
    // "fill" is read ahead of the loop because it decides the starting image; its place among the
    // keys therefore makes no difference.
    otpimage::image img = description.contains("fill")
                              ? otpimage::blank_image(static_cast<uint8_t>(r.integer(description.at("fill"), "fill", 0, UINT8_MAX)))
                              : otpimage::good_module();
    // Indexed by section id, so the ids must run from 0 to kSectionCount - 1. Sections the
    // description omits stay false and are sealed below.
    std::array<bool, otp::kSectionCount> checksum_given{};
    for (const auto& [key, value] : description.items()) {
        if (const otp::section_layout* s = section_named(key)) {
            checksum_given[static_cast<std::size_t>(s->id)] = put_section(r, img, s->id, value, key);
        } else if (key == "note") {
            // A note is checked for its type and otherwise has no effect on the image.
            if (!value.is_string()) r.fail(key, "expected text, got " + shown(value));
        } else if (key != "fill" && key != "length" && key != "trailing") {
            r.fail(shown_key(key), "unknown field; a description has the sections module_info, white_balance, autofocus, "
                        "lens_shading, pdaf, arcsoft and may give note, fill, length, trailing");
        }
    }
    // Sealing waits until every key is read, since a field may come after its section's checksum
    // in the text. It also comes before the resize, while the sections are still whole.
    for (const otp::section_layout& s : otp::kSections)
        if (!checksum_given[static_cast<std::size_t>(s.id)]) otpimage::seal(img, s.id);
    if (description.contains("length")) {
        if (description.contains("trailing")) r.fail("length", "a description gives length or trailing, not both");
        // The upper bound is the OTP image's size; bytes beyond that can only be given through
        // "trailing".
        img.resize(static_cast<std::size_t>(r.integer(description.at("length"), "length", 0, otp::kImageSize)));
    }
    if (description.contains("trailing")) {
        // Every command refuses an image beyond the read limit: so does build.
        const json& trailing = description.at("trailing");
        constexpr std::size_t kMost = kImageReadLimit - otp::kImageSize;
        // This gives an oversized run its own message before hex() sees it. Other problems are
        // left to hex(): a value that is not text, or one character over the limit, which the
        // division hides but the odd length reveals.
        if (trailing.is_string() && trailing.get_ref<const std::string&>().size() / 2 > kMost)
            r.fail("trailing", std::to_string(trailing.get_ref<const std::string&>().size() / 2) +
                                   " bytes would make an image beyond the 1 MiB read limit, which every command refuses; "
                                   "at most " + std::to_string(kMost) + " bytes");
        const std::vector<uint8_t> extra =
            r.hex(description.at("trailing"), "trailing", kImageReadLimit - otp::kImageSize, false);
        img.insert(img.end(), extra.begin(), extra.end());
    }
    return img;
}

std::vector<std::string> checksum_warnings(const json& description, std::span<const uint8_t> image,
                                           const std::string& file) {
    std::vector<std::string> warnings;
    for (const otp::section_layout& s : otp::kSections) {
        const auto section = description.find(s.name);
        if (section == description.end() || !section->is_object()) continue;
        // The result is used without a test for the end, so every section's table must hold a
        // field with the checksum role.
        const named_field& f = *std::find_if(otp::section_fields(s.id).begin(), otp::section_fields(s.id).end(),
                                             [](const named_field& n) { return n.role == otp::field_role::checksum; });
        const auto given = section->find(f.name);
        // Left out or "auto": computed. Cut off by the length: the driver rejects it for that.
        if (given == section->end() || is_auto(*given) || !otp::section_in_image(static_cast<uint32_t>(image.size()), s))
            continue;
        // The length test above has to come first, because checksum_of() gets a bare pointer and
        // no size.
        const otp::checksum_result c = otp::checksum_of(image.data(), s);
        if (c.matches()) continue;
        // snprintf cuts a line that does not fit and still terminates it. The file name, which can
        // be of any length, is added outside this buffer.
        char line[160];
        std::snprintf(line, sizeof line, "%s: %s 0x%04x given, its data's checksum is 0x%04x: the driver will reject this section",
                      s.name, f.name, c.stored, c.computed);
        warnings.push_back("warning: " + shown_name(file) + ": " + line);
    }
    return warnings;
}

}  // namespace tavik::otptool
