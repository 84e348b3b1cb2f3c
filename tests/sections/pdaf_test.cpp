// SPDX-License-Identifier: Apache-2.0
// PDAF gain maps and PDCCC through decoding runs: what lands in the record,
// what the host's members keep, and the dump read back from the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "expected_lines.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;
namespace field = otp::field;

// Four different values, so a decoder or dump that swapped two of these members would fail the
// record checks or the header line.
constexpr expect::pdaf_host_words kHostWords = {.offset_x = 11, .offset_y = 22, .ratio_x = 33, .ratio_y = 44};
// Nonzero, which lets the map checks tell a cleared tail entry (0) from one the decoder never
// touched.
constexpr uint16_t kHostMapEntry = 0xBEEF;
// Positive as an int16_t (31354), so it compares without a sign change. Coefficients past the
// decoded ones must still hold it after a run.
constexpr int16_t kHostCoefficient = 0x7A7A;

// A record whose PDAF and PDCCC members all hold host values.
void fill_pdaf(eeprom_ctrl& ctrl) {
    pdaf_gain_block& gain = ctrl.pdaf_gain;
    // The decoder must replace these three: a leftover 0x5555 (21845) fails the comparison with
    // the image's words.
    gain.VersionNum = gain.MapWidth = gain.MapHeight = 0x5555;
    gain.OffsetX = kHostWords.offset_x;
    gain.OffsetY = kHostWords.offset_y;
    gain.RatioX = kHostWords.ratio_x;
    gain.RatioY = kHostWords.ratio_y;
    std::fill(std::begin(gain.Left_GainMap), std::end(gain.Left_GainMap), kHostMapEntry);
    std::fill(std::begin(gain.Right_GainMap), std::end(gain.Right_GainMap), kHostMapEntry);
    std::fill(std::begin(ctrl.pdccc.pdccc_table), std::end(ctrl.pdccc.pdccc_table), kHostCoefficient);
    ctrl.pdccc.pdccc_q_format = ctrl.pdccc.pdccc_width = ctrl.pdccc.pdccc_height = 0x6666;
}

// Returns the good module with a change made to it. The seal comes after the change, since an
// earlier one would not cover the new bytes. Only the PDAF section is sealed again, so the change
// has to stay inside it.
image sealed(std::function<void(image&)> change) {
    image img = otpimage::good_module();
    change(img);
    otpimage::seal(img, section_id::pdaf);
    return img;
}

// The dump lines that follow a banner.
std::vector<std::string> after_banner(const std::vector<entry>& part, const std::string& banner, std::size_t count) {
    // The whole text has to match, trailing newline included. A missing banner gives an empty list
    // and a part that ends early a shorter one, so callers that pick single lines use at(), which
    // throws and fails the test instead of reading past the end.
    const auto at = std::find_if(part.begin(), part.end(), [&](const entry& l) { return l.text == banner; });
    std::vector<std::string> out;
    if (at == part.end()) return out;
    for (auto it = std::next(at); it != part.end() && out.size() < count; ++it) out.push_back(it->text);
    return out;
}

// The host values go in before the run, so afterwards a member shows one of three outcomes:
// replaced by the image's word, cleared to 0, or left as the host set it.
TEST(Pdaf, GoodSectionStoresEveryFieldClearsTheMapTailsAndKeepsTheRest) {
    const image img = otpimage::good_module();
    driver drv;
    auto ctrl = make_record(img);
    fill_pdaf(*ctrl);
    drv.decode(ctrl.get());

    const pdaf_gain_block& gain = ctrl->pdaf_gain;
    EXPECT_EQ(gain.VersionNum, otp::word_at(img.data(), field::pdaf_version));
    EXPECT_EQ(gain.MapWidth, otp::word_at(img.data(), field::pdaf_map_width));
    EXPECT_EQ(gain.MapHeight, otp::word_at(img.data(), field::pdaf_map_height));
    EXPECT_EQ(gain.OffsetX, kHostWords.offset_x);
    EXPECT_EQ(gain.OffsetY, kHostWords.offset_y);
    EXPECT_EQ(gain.RatioX, kHostWords.ratio_x);
    EXPECT_EQ(gain.RatioY, kHostWords.ratio_y);
    // Runs over the full capacity of the arrays rather than the decoded count, because entries
    // from pdaf_map_entries on must read 0, not 0xBEEF. ASSERT stops at the first wrong entry
    // instead of reporting hundreds.
    for (uint32_t k = 0; k < TAVIK_PDAF_GAIN_MAP_ENTRIES; ++k) {
        const bool decoded = k < field::pdaf_map_entries;
        // Words are two bytes wide, so entry k lies 2 * k bytes into its map: entry 3 is read at
        // pdaf_left_map + 6.
        ASSERT_EQ(gain.Left_GainMap[k], decoded ? otp::word_at(img.data(), field::pdaf_left_map + 2 * k) : 0) << "left " << k;
        ASSERT_EQ(gain.Right_GainMap[k], decoded ? otp::word_at(img.data(), field::pdaf_right_map + 2 * k) : 0) << "right " << k;
    }
    const pdccc_block& pdccc = ctrl->pdccc;
    EXPECT_EQ(pdccc.pdccc_q_format, otp::word_at(img.data(), field::pdaf_pdccc_q_format));
    EXPECT_EQ(pdccc.pdccc_width, otp::word_at(img.data(), field::pdaf_pdccc_width));
    EXPECT_EQ(pdccc.pdccc_height, otp::word_at(img.data(), field::pdaf_pdccc_height));
    // Unlike the map tails, coefficients past the decoded ones are not cleared. The image's word
    // is cast to int16_t because the table is signed: 0xFFFF has to compare as -1.
    for (uint32_t k = 0; k < TAVIK_PDCCC_TABLE_ENTRIES; ++k) {
        const bool decoded = k < field::pdaf_pdccc_entries;
        ASSERT_EQ(pdccc.pdccc_table[k],
                  decoded ? static_cast<int16_t>(otp::word_at(img.data(), field::pdaf_pdccc_table + 2 * k)) : kHostCoefficient)
            << "coefficient " << k;
    }
    // The header line shows the four members the host left.
    expect_lines(part_of(fn::pdaf), expect::pdaf(img, kHostWords));
}

TEST(Pdaf, GoodSectionLogsTheWholeDumpInOrder) {
    const image img = otpimage::good_module();
    driver drv;
    auto ctrl = make_record(img);  // zeroed: the header line shows 0 for the host's four members
    drv.decode(ctrl.get());
    expect_lines(part_of(fn::pdaf), expect::pdaf(img));
}

TEST(Pdaf, CoefficientsPrintSignedAndEveryOtherWordUnsigned) {
    // The two patterns separate signed from unsigned printing: 0x8000 is 32768 or -32768, 0xFFFF
    // is 65535 or -1. Neighbouring words get different patterns, so mixing up two of them would
    // show. An offset with + 2 is entry 1 of its map or table.
    const image img = sealed([](image& img) {
        for (uint32_t o : {field::pdaf_version, field::pdaf_map_height, field::pdaf_left_map + 2,
                           field::pdaf_right_map + 2, field::pdaf_pdccc_width, field::pdaf_pdccc_table + 2})
            otpimage::put_word(img, o, 0x8000);
        for (uint32_t o : {field::pdaf_map_width, field::pdaf_left_map, field::pdaf_right_map,
                           field::pdaf_pdccc_q_format, field::pdaf_pdccc_height, field::pdaf_pdccc_table})
            otpimage::put_word(img, o, 0xFFFF);
    });
    driver drv;
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());

    EXPECT_EQ(ctrl->pdccc.pdccc_table[0], -1);
    EXPECT_EQ(ctrl->pdccc.pdccc_table[1], -32768);
    EXPECT_EQ(ctrl->pdaf_gain.Left_GainMap[0], 65535);
    EXPECT_EQ(ctrl->pdaf_gain.Right_GainMap[1], 32768);
    const auto part = part_of(fn::pdaf);
    const auto first_after = [&](const char* banner) { return after_banner(part, banner, 1).at(0); };
    EXPECT_EQ(first_after("-------------PDAF GAIN DUMP------------\n"),
              "s5k2l9_VersionNum: 32768, OffsetX 0, OffsetY 0, RatioX 0, RatioY 0,MapWidth 65535, MapHeight 32768\n");
    EXPECT_TRUE(first_after("-----------Left_GainMap----------------\n").starts_with("65535, 32768, "));
    EXPECT_TRUE(first_after("-----------Right_GainMap----------------\n").starts_with("65535, 32768, "));
    EXPECT_EQ(first_after("-----------PDCCC----------------\n"), "Q Format=65535, Width=32768,height=65535\n");
    // Two lines are taken because the first after this banner holds the format, width and height;
    // the coefficients start on the second.
    EXPECT_TRUE(after_banner(part, "-----------PDCCC----------------\n", 2).at(1).starts_with("-1, -32768, "));
}

TEST(Pdaf, LeftAndRightMapsShowOnTheirOwnLines) {
    const image img = sealed([](image& img) {
        for (uint32_t k = 0; k < field::pdaf_map_entries; ++k) {
            otpimage::put_word(img, field::pdaf_left_map + 2 * k, 1);
            otpimage::put_word(img, field::pdaf_right_map + 2 * k, 2);
        }
    });
    driver drv;
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());

    // Builds one dump line: 17 equal values joined by a comma and a space, then a newline.
    const auto row_of = [](const std::string& value) {
        std::string row;
        for (int j = 0; j < 17; ++j) row += (j == 0 ? "" : ", ") + value;
        return row + "\n";
    };
    const auto part = part_of(fn::pdaf);
    // Thirteen rows of 17 make 221 entries. A map printed with fewer rows would pull later dump
    // lines into the list or leave it short, and either fails the comparison.
    EXPECT_EQ(after_banner(part, "-----------Left_GainMap----------------\n", 13),
              std::vector<std::string>(13, row_of("1")));
    EXPECT_EQ(after_banner(part, "-----------Right_GainMap----------------\n", 13),
              std::vector<std::string>(13, row_of("2")));
}

}  // namespace
}  // namespace tavik::test
