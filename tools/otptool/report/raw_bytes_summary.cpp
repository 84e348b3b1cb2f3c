// SPDX-License-Identifier: Apache-2.0
// What a section's bytes look like when the driver made nothing of them:
// where they are, how many the image holds, the flag and checksum, and the
// data bytes in brief (all one value, or their spread and the first few).
#include <algorithm>
#include <array>
#include <cstdio>

#include "html_text.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// Describes a section by its bytes alone, so it works whether or not the section decoded.
// raw_bytes_summary takes two inclusive spans from the layout, the whole section and its data
// bytes. present cuts each to the part the image really holds, and spread and preview describe
// what is left of the data. A short image therefore gives smaller counts, or a text for no data,
// rather than a read past its end.
constexpr std::size_t kPreviewBytes = 16;

struct byte_span {
    std::size_t first, last;  // inclusive, as in the layout
};

std::span<const uint8_t> present(std::span<const uint8_t> image, byte_span s) {
    // This test must come first: with a start beyond the image, the subtraction below would wrap
    // around and subspan would be called out of bounds.
    if (s.first >= image.size()) return {};
    // Adding 1 turns the inclusive last offset into an end. For a span of 90 to 109 in an image of
    // 100 bytes, min(110, 100) - 90 leaves 10 bytes.
    return image.subspan(s.first, std::min(s.last + 1, image.size()) - s.first);
}

std::string hex(uint8_t b) { return hex_byte(std::optional<unsigned long>(b)); }

std::string spread(std::span<const uint8_t> data) {
    if (data.empty()) return "none in the image";
    // One flag per possible byte value, so counting the set flags gives the distinct values. The
    // bytes 01 01 03 give 2 distinct values from 0x01 to 0x03 and a byte sum of 5.
    std::array<bool, 256> seen{};
    unsigned long sum = 0;
    for (const uint8_t b : data) {
        seen[b] = true;
        sum += b;
    }
    // Both iterators are dereferenced below, which the early return for empty data makes valid.
    const auto [low, high] = std::minmax_element(data.begin(), data.end());
    if (*low == *high) return "all " + std::to_string(data.size()) + " bytes " + hex(*low);
    return std::to_string(std::count(seen.begin(), seen.end(), true)) + " distinct values from " + hex(*low) + " to " +
           hex(*high) + ", byte sum " + std::to_string(sum);
}

std::string preview(std::span<const uint8_t> data) {
    if (data.empty()) return "\u2013";
    std::string text;
    for (std::size_t i = 0; i < std::min(data.size(), kPreviewBytes); ++i) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x", data[i]);
        text += (i > 0 ? " " : "") + std::string(two);
    }
    return "<code>" + text + (data.size() > kPreviewBytes ? " \u2026" : "") + "</code>";
}

}  // namespace

std::string raw_bytes_summary(const section_outcome& o, std::span<const uint8_t> image) {
    const otp::section_layout& s = *o.layout;
    // The checksum takes two bytes, so the section ends one past its first: a checksum at offset
    // 100 makes 101 the last byte. The summary's table relies on this when it prints whole.last -
    // 1 as the start of the checksum.
    const byte_span whole{s.flag, std::size_t{s.checksum} + 1}, data{s.first, s.last};
    // The member pointer lets one lambda serve both the stored and the computed word; with no
    // checksum in the outcome, both rows show a dash.
    const auto word = [&](uint16_t otp::checksum_result::*m) {
        return hex_word(o.checksum ? std::optional<unsigned long>((*o.checksum).*m) : std::nullopt);
    };
    const std::size_t size = whole.last - whole.first + 1;
    const std::size_t in_image = present(image, whole).size();
    return "<h3>Raw bytes</h3>" +
           facts_table({
               {"Bytes", std::to_string(whole.first) + " to " + std::to_string(whole.last) + " (flag " +
                             std::to_string(whole.first) + ", data " + std::to_string(data.first) + " to " +
                             std::to_string(data.last) + ", checksum " + std::to_string(whole.last - 1) + " to " +
                             std::to_string(whole.last) + ")"},
               {"In the image", std::to_string(in_image) + " of " + std::to_string(size) + " bytes"},
               {"Flag byte", !o.flag ? "outside the image" : hex_byte(o.flag)},
               {"Stored checksum", word(&otp::checksum_result::stored)},
               {"Checksum of the data", word(&otp::checksum_result::computed)},
               {"Data bytes", spread(present(image, data))},
               {"First data bytes", preview(present(image, data))},
           });
}

}  // namespace tavik::otptool
