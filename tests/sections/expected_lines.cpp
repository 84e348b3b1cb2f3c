// SPDX-License-Identifier: Apache-2.0
#include "expected_lines.h"

#include <iomanip>
#include <sstream>

namespace tavik::test::expect {

namespace {

using otp::section;
using otp::section_id;
namespace field = otp::field;

constexpr uint32_t kRowLength = 17;  // mesh and gain-map lines
// 13 rows of 17 make the 221 points of a mesh or gain map. The row builders below index up to 17 *
// 12 + 16 = 220 and don't check the size, so their input must hold at least 221 values.
constexpr uint32_t kRows = 13;
constexpr uint32_t kPdcccRowLength = 8;

// Without std::fixed the precision would count significant digits; with it 65535 at three decimals
// gives 65535.000.
std::string fixed(double value, int decimals) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

// Widening to long lets signed and unsigned 16-bit values share one path: int16_t -1 prints as -1,
// uint16_t 0xFFFF as 65535.
std::string num(long value) { return std::to_string(value); }

// "a, b, c" with the separator given, and an optional tail after the last value.
template <typename Value>
std::string joined(std::span<const Value> values, const std::string& separator) {
    // The separator goes in front of each value but the first, so an empty span gives an empty
    // string. Callers add the end of the line themselves: a newline for gain maps, a comma and a
    // newline for PDCCC rows.
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += separator;
        out += num(values[i]);
    }
    return out;
}

// The offset counts bytes and the count counts words, so 221 words span 442 bytes of the image.
std::vector<uint16_t> words(const image& img, uint32_t offset, uint32_t count) {
    std::vector<uint16_t> out;
    for (uint32_t k = 0; k < count; ++k) out.push_back(otp::word_at(img.data(), offset + 2 * k));
    return out;
}

// A float holds every 16-bit integer exactly, so the conversion loses nothing.
std::vector<float> mesh(const image& img, uint32_t offset) {
    std::vector<float> out;
    for (uint16_t w : words(img, offset, field::lsc_mesh_points)) out.push_back(static_cast<float>(w));
    return out;
}

lines gain_map_rows(const std::vector<uint16_t>& map) {
    lines out;
    for (uint32_t r = 0; r < kRows; ++r)
        out.push_back(brief(fn::pdaf, joined(std::span(map).subspan(kRowLength * r, kRowLength), ", ") + "\n"));
    return out;
}

// An accepted section's lines up to its decoded values: the step's opening
// lines and the checksum routine's.
lines accepted_head(const image& img, section_id id) {
    return concat(opening_lines(step_for(id), img[section(id).flag]), checksum(img, id));
}

}  // namespace

// Whether the "good" line is expected is worked out from the image, not from what the driver
// reported, so this serves matching and mismatching sections alike.
lines checksum(const image& img, section_id id) {
    const otp::section_layout& s = section(id);
    return checksum_lines_of(img, s, otpimage::checksum_matches(img, s));
}

std::string mesh_value(float value) { return fixed(static_cast<double>(value), 3) + "f"; }

// Takes the floats already converted, in row order: row r starts at value 17 * r, so the last row
// runs from 204 to 220.
lines matrix(std::span<const float> values) {
    lines out;
    for (uint32_t r = 0; r < kRows; ++r) {
        std::string text = "s5k2l9_matrix:";
        for (uint32_t j = 0; j < kRowLength; ++j) {
            text += mesh_value(values[kRowLength * r + j]);
            text += j == 10 ? "," : j == kRowLength - 1 ? ",\n" : ", ";  // no blank after the 11th value
        }
        out.push_back(full(fn::matrix, text));
    }
    return out;
}

lines lens_shading(const image& img) {
    struct channel {
        const char* banner;
        uint32_t offset;
    };
    // The order is that of the dump and must stay so, because lines are compared by position.
    const channel channels[] = {
        {"R", field::lsc_r_mesh}, {"GR", field::lsc_gr_mesh}, {"GB", field::lsc_gb_mesh}, {"B", field::lsc_b_mesh}};
    lines out = accepted_head(img, section_id::lens_shading);
    for (const channel& c : channels) {
        out.push_back(full(fn::lens_shading, std::string("EEPROM: s5k2l9_matrix MESH ") + c.banner + " MATRIX\n"));
        // Each channel adds one banner under the decoder's name and 13 rows under the matrix
        // function's name, 56 lines for the four channels.
        append(out, matrix(mesh(img, c.offset)));
    }
    out.push_back(full(fn::lens_shading, "Exit\n"));
    return out;
}

// Only the opening and checksum lines come from the image. The codes are the caller's, so the
// margin arithmetic isn't repeated here: words 700 and 300 are passed again as 772 and 232 for the
// second line.
lines autofocus(const image& img, af_shown shown) {
    lines out = accepted_head(img, section_id::autofocus);
    out.push_back(full(fn::autofocus, "AF OTP macro=" + num(shown.macro) + ", infinity=" + num(shown.infinity) +
                                          ", start_dac=" + num(shown.start_dac) + "\n"));
    out.push_back(full(fn::autofocus, "AF with margin : macro " + num(shown.margined_macro) + " infinity " +
                                          num(shown.margined_infinity) + ", infinity_dac==>starting_dac\n"));
    out.push_back(full(fn::autofocus, "Exit\n"));
    return out;
}

// Version, map size, gain maps and PDCCC values are read from the image, while the offsets and
// ratios come from the host's record and default to zero.
lines pdaf(const image& img, pdaf_host_words host) {
    const auto word = [&](uint32_t offset) { return num(otp::word_at(img.data(), offset)); };
    lines out = accepted_head(img, section_id::pdaf);
    out.push_back(brief(fn::pdaf, "-------------PDAF GAIN DUMP------------\n"));
    out.push_back(brief(fn::pdaf, "s5k2l9_VersionNum: " + word(field::pdaf_version) + ", OffsetX " +
                                      num(host.offset_x) + ", OffsetY " + num(host.offset_y) + ", RatioX " +
                                      num(host.ratio_x) + ", RatioY " + num(host.ratio_y) + ",MapWidth " +
                                      word(field::pdaf_map_width) + ", MapHeight " + word(field::pdaf_map_height) +
                                      "\n"));
    out.push_back(brief(fn::pdaf, "-----------Left_GainMap----------------\n"));
    append(out, gain_map_rows(words(img, field::pdaf_left_map, field::pdaf_map_entries)));
    out.push_back(brief(fn::pdaf, "-----------Right_GainMap----------------\n"));
    append(out, gain_map_rows(words(img, field::pdaf_right_map, field::pdaf_map_entries)));
    out.push_back(brief(fn::pdaf, "-----------PDCCC----------------\n"));
    // After the opening and checksum lines, this is the only line of the dump with the full
    // prefix; the ones around it use the brief form.
    out.push_back(full(fn::pdaf, "Q Format=" + word(field::pdaf_pdccc_q_format) + ", Width=" +
                                     word(field::pdaf_pdccc_width) + ",height=" + word(field::pdaf_pdccc_height) +
                                     "\n"));
    // Coefficients print as signed numbers, unlike the gain maps: word 0xFFFF shows as -1 here and
    // as 65535 there.
    std::vector<int16_t> coefficients;
    for (uint16_t w : words(img, field::pdaf_pdccc_table, field::pdaf_pdccc_entries))
        coefficients.push_back(static_cast<int16_t>(w));
    // The span type is spelled out because the vector isn't const: a deduced span of int16_t
    // wouldn't match the span of const values that joined() takes. The division counts whole rows
    // of eight.
    for (uint32_t r = 0; r < field::pdaf_pdccc_entries / kPdcccRowLength; ++r)
        out.push_back(brief(
            fn::pdaf, joined(std::span<const int16_t>(coefficients).subspan(kPdcccRowLength * r, kPdcccRowLength), ", ") +
                          ",\n"));
    out.push_back(brief(fn::pdaf, "Exit\n"));
    return out;
}

// The count is a parameter so that a test can expect a number other than the blob size; its line
// ends in two newlines.
lines arcsoft(const image& img, long written) {
    lines out = accepted_head(img, section_id::arcsoft);
    out.push_back(full(fn::arcsoft, "written number of bytes " + num(written) + "\n\n"));
    return out;
}

}  // namespace tavik::test::expect
