// SPDX-License-Identifier: Apache-2.0
// Lens shading, through decoding runs and through direct calls of the
// exported operation: the word-to-float rule, the four identical tables, the
// mesh dump of table 2, the validity flag over runs, and the calls the
// operation refuses (rejected sections: rejected_section_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "expected_lines.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;
namespace field = otp::field;

// Must keep the order of channels() below, since the table test pairs both by index.
constexpr uint32_t kMeshOffsets[] = {field::lsc_r_mesh, field::lsc_gr_mesh, field::lsc_gb_mesh, field::lsc_b_mesh};

// The channel arrays of one table, in the order of the meshes in the image.
std::array<const float*, 4> channels(const lsc_table& t) { return {t.r_gain, t.gr_gain, t.gb_gain, t.b_gain}; }

// Copies the whole array of tables, mesh_size and the host's reserved bytes included, so a
// comparison before and after a call catches a write to any of them.
std::vector<uint8_t> table_bytes(const eeprom_ctrl& ctrl) {
    const auto* p = reinterpret_cast<const uint8_t*>(ctrl.lsc_tables);
    return {p, p + sizeof ctrl.lsc_tables};
}

// What a host might have left in its tables before a call.
void fill_tables(eeprom_ctrl& ctrl) {
    // Decoding can't produce these values: words are unsigned, so no gain is negative, and a good
    // section sets mesh_size to TAVIK_LSC_MESH_POINTS, not 7.
    for (lsc_table& t : ctrl.lsc_tables) {
        t.mesh_size = 7;
        t.host_reserved[0] = 0xA5;
        t.host_reserved[1] = 0x5A;
        for (float* channel : {t.r_gain, t.gr_gain, t.gb_gain, t.b_gain})
            std::fill_n(channel, TAVIK_LSC_MESH_POINTS, -3.5f);
    }
}

// Only the flag byte changes; the section isn't sealed again.
image with_lsc_flag(uint8_t flag) {
    image img = otpimage::good_module();
    img[otp::section(section_id::lens_shading).flag] = flag;
    return img;
}

TEST(LensShading, WordsBecomeFloatsOfTheSameValue) {
    struct word_case {
        uint32_t point;
        uint16_t word;
        float value;
    };
    // The words expose wrong conversions: 0xFFFF read as signed would give -1, and 0x0400 with its
    // bytes swapped would give 4. Points 0 and 220 are the ends of the mesh.
    constexpr word_case kCases[] = {{0, 0x0000, 0.0f}, {111, 0x0400, 1024.0f}, {220, 0xFFFF, 65535.0f}};
    image img = otpimage::good_module();
    for (const word_case& c : kCases)
        for (uint32_t mesh : kMeshOffsets) otpimage::put_word(img, mesh + 2 * c.point, c.word);
    // Has to follow the last put_word, because the edited words change the section's sum and a
    // mismatch would have the section rejected.
    otpimage::seal(img, section_id::lens_shading);

    driver drv;
    auto ctrl = make_record(img);
    drv.lensshading(ctrl.get());
    for (const lsc_table& t : ctrl->lsc_tables)
        for (const float* channel : channels(t))
            for (const word_case& c : kCases) EXPECT_EQ(channel[c.point], c.value) << "word " << c.word;
}

TEST(LensShading, GoodSectionFillsFourIdenticalTablesAndLeavesTheHostBytes) {
    const image img = otpimage::good_module();
    driver drv;
    auto ctrl = make_record(img);
    // Filled before the call, so that a table or point the decoder skips keeps a value the checks
    // below reject.
    fill_tables(*ctrl);
    drv.lensshading(ctrl.get());
    // Every read of items in this file comes after a report call; keep that order in new tests.
    drv.report(ctrl.get());

    EXPECT_EQ(ctrl->items[3], 1u);
    for (const lsc_table& t : ctrl->lsc_tables) {
        // The pointer difference recovers the table's index for the failure messages.
        const auto table = &t - ctrl->lsc_tables;
        EXPECT_EQ(t.mesh_size, TAVIK_LSC_MESH_POINTS) << "table " << table;
        EXPECT_EQ(t.host_reserved[0], 0xA5) << "table " << table;
        EXPECT_EQ(t.host_reserved[1], 0x5A) << "table " << table;
        const auto arrays = channels(t);
        // The inner check is an ASSERT, so one wrong table stops at its first bad point instead of
        // printing up to 3536 failures (4 tables * 4 channels * 221 points).
        for (std::size_t c = 0; c < arrays.size(); ++c)
            for (uint32_t k = 0; k < TAVIK_LSC_MESH_POINTS; ++k)
                ASSERT_EQ(arrays[c][k], static_cast<float>(otp::word_at(img.data(), kMeshOffsets[c] + 2 * k)))
                    << "table " << table << ", channel " << c << ", point " << k;
    }
}

TEST(LensShading, DumpsFourBannersAndFiftyTwoMatrixLines) {
    const image img = otpimage::good_module();
    driver drv;
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());

    // decode() logs the other sections too; part_of cuts out this decoder's stretch with its
    // checksum and matrix lines.
    const auto part = part_of(fn::lens_shading);
    expect_lines(part, expect::lens_shading(img));
    const auto count = [&](const std::function<bool(const entry&)>& is) {
        return std::count_if(part.begin(), part.end(), is);
    };
    // Four channels of 13 rows. The literal counts don't depend on the constants that built the
    // expected lines, so a wrong row count there would still show.
    EXPECT_EQ(count([](const entry& l) { return l.function == fn::matrix; }), 52);
    EXPECT_EQ(count([](const entry& l) { return l.text.starts_with("EEPROM: s5k2l9_matrix MESH "); }), 4);
}

TEST(LensShading, MatrixOfPointIndicesShowsTheExactFormat) {
    image img = otpimage::good_module();
    // Point k holds the value k, so each printed number names its own position and row r starts
    // with 17 * r.
    for (uint32_t k = 0; k < field::lsc_mesh_points; ++k)
        otpimage::put_word(img, field::lsc_r_mesh + 2 * k, static_cast<uint16_t>(k));
    otpimage::seal(img, section_id::lens_shading);
    driver drv;
    auto ctrl = make_record(img);
    drv.lensshading(ctrl.get());

    const auto rows = lines_of(fn::matrix);  // the R channel comes first
    // An ASSERT, since the lines below index into rows. Rows 0 to 12 belong to the R channel.
    ASSERT_EQ(rows.size(), 52u);
    EXPECT_EQ(rows.front().text,
              "s5k2l9_matrix:0.000f, 1.000f, 2.000f, 3.000f, 4.000f, 5.000f, 6.000f, 7.000f, 8.000f, 9.000f, "
              "10.000f,11.000f, 12.000f, 13.000f, 14.000f, 15.000f, 16.000f,\n");
    // The last R row, 17 * 12 = 204 to 220. The text is written out by hand to check the format
    // independently of expect::matrix.
    EXPECT_EQ(rows[12].text,
              "s5k2l9_matrix:204.000f, 205.000f, 206.000f, 207.000f, 208.000f, 209.000f, 210.000f, 211.000f, "
              "212.000f, 213.000f, 214.000f,215.000f, 216.000f, 217.000f, 218.000f, 219.000f, 220.000f,\n");
}

// The flag follows the latest run, while the error bit stays with the driver. Both runs therefore
// share one driver and one record.
TEST(LensShading, GoodRunAfterAFailedOneSetsTheFlagBackAndKeepsTheBit) {
    driver drv;
    const image empty = with_lsc_flag(0);
    auto ctrl = make_record(empty);
    drv.decode(ctrl.get());
    drv.report(ctrl.get());
    EXPECT_EQ(ctrl->items[3], 0u);
    EXPECT_EQ(published_status(), otp::OTP_ERR_LSC);

    const image good = otpimage::good_module();
    // The record holds a plain pointer into the image, so the image must outlive the calls that
    // decode it.
    ctrl->buffer = good.data();
    // Drops the first run's properties, so the status read below can only have been published by
    // the second run.
    captured().clear();
    drv.decode(ctrl.get());
    drv.report(ctrl.get());
    EXPECT_EQ(ctrl->items[3], 1u);
    EXPECT_EQ(published_status(), otp::OTP_ERR_LSC);
}

// The host calling the operation itself gets the same lines and tables as the
// decoding sequence's call, and nothing of the sequence.
TEST(LensShading, DirectCallDecodesAndLogsLikeTheSequence) {
    const image img = otpimage::good_module();
    std::vector<std::string> from_sequence;
    std::vector<uint8_t> tables_from_sequence;
    {
        // The scope ends the first driver and its record before the direct call gets new ones.
        driver drv;
        auto ctrl = make_record(img);
        drv.decode(ctrl.get());
        const auto parsed = logged_lines();
        const auto first = std::find_if(parsed.begin(), parsed.end(),
                                        [](const entry& l) { return l.function == fn::lens_shading; });
        // Parsing gives one entry per captured line, so this index also fits the raw texts. Raw
        // texts are compared because parsed entries leave out the source line number.
        const auto start = first - parsed.begin();
        const auto texts = captured().texts();
        from_sequence.assign(texts.begin() + start,
                             texts.begin() + start + static_cast<std::ptrdiff_t>(part_of(parsed, fn::lens_shading).size()));
        tables_from_sequence = table_bytes(*ctrl);
    }
    driver drv;
    auto ctrl = make_record(img);
    // Leaves only the direct call's output in the capture for the comparisons below.
    captured().clear();
    drv.lensshading(ctrl.get());

    EXPECT_EQ(captured().texts(), from_sequence);
    // Publishing the status belongs to the sequence, so a direct call must write no property.
    EXPECT_TRUE(captured().properties.empty());
    EXPECT_EQ(table_bytes(*ctrl), tables_from_sequence);
    drv.report(ctrl.get());
    EXPECT_EQ(ctrl->items[3], 1u);
}

// Direct calls with nothing to decode return at once: no flag, no bit, no
// table changes, at most one line saying why.
struct refused_call {
    const char* name;
    // Changes the record in place and returns the pointer to pass to the operation, which is null
    // in one case.
    std::function<eeprom_ctrl*(eeprom_ctrl&)> prepare;
};

// Lets googletest print the case by name; a std::function has no readable value.
void PrintTo(const refused_call& call, std::ostream* out) { *out << call.name; }

const refused_call kRefused[] = {
    {"null_record", [](eeprom_ctrl&) -> eeprom_ctrl* { return nullptr; }},
    {"null_buffer", [](eeprom_ctrl& ctrl) { ctrl.buffer = nullptr; return &ctrl; }},
    {"zero_bytes", [](eeprom_ctrl& ctrl) { ctrl.num_bytes = 0; return &ctrl; }},
};

class LensShadingRefused : public testing::TestWithParam<refused_call> {};

TEST_P(LensShadingRefused, ChangesNothing) {
    driver drv;
    const image good = otpimage::good_module();
    auto ctrl = make_record(good);
    // Starts from a set flag, so that a refused call that cleared it would be noticed.
    drv.lensshading(ctrl.get());  // is_lsc 1, no bit
    fill_tables(*ctrl);
    const auto before = table_bytes(*ctrl);
    captured().clear();

    drv.lensshading(GetParam().prepare(*ctrl));
    EXPECT_LE(captured().log.size(), 1u);
    EXPECT_TRUE(lines_of(fn::checksum).empty());
    EXPECT_EQ(table_bytes(*ctrl), before);
    drv.report(ctrl.get());
    EXPECT_EQ(ctrl->items[3], 1u) << "is_lsc kept";

    // A new record, because prepare may have taken the buffer or length from the first one. The
    // driver is the same, so a bit left by the refused call would appear in this run's status.
    auto later = make_record(good);
    drv.decode(later.get());
    EXPECT_EQ(published_status(), 0u) << "no 0x40 from the refused call";
}

INSTANTIATE_TEST_SUITE_P(Calls, LensShadingRefused, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// A direct call on a short image reads nothing past num_bytes: the image ends
// right before an unreadable page. Below 1876 bytes the section is invalid.
class LensShadingShortImage : public testing::TestWithParam<uint32_t> {};

TEST_P(LensShadingShortImage, TakesTheInvalidPathWithoutReadingPastTheEnd) {
    const uint32_t num_bytes = GetParam();
    const image good = otpimage::good_module();
    driver drv;
    auto ctrl = make_record(good);
    drv.lensshading(ctrl.get());  // is_lsc 1
    fill_tables(*ctrl);
    const auto before = table_bytes(*ctrl);

    // Must stay alive until the call is done, since the record only points at it.
    const guarded_bytes shortened(good.data(), num_bytes);
    ctrl->buffer = shortened.data();
    ctrl->num_bytes = num_bytes;
    captured().clear();
    drv.lensshading(ctrl.get());
    drv.report(ctrl.get());

    expect_lines(part_of(fn::lens_shading), {full(fn::lens_shading, "Enter\n"),
                                             full(fn::lens_shading, "s5k2l9_failed: lsc data invalid data\n")});
    EXPECT_EQ(table_bytes(*ctrl), before);
    // Unlike a refused call, a short image clears the flag and leaves an error bit in the driver,
    // which the good run below then publishes.
    EXPECT_EQ(ctrl->items[3], 0u);
    auto later = make_record(good);
    drv.decode(later.get());
    EXPECT_EQ(published_status(), otp::OTP_ERR_LSC);
}

// 1875 is one byte short of the shortest image that decodes; a length of 0 is among the refused
// calls instead.
INSTANTIATE_TEST_SUITE_P(Lengths, LensShadingShortImage, testing::Values(1u, 105u, 106u, 1000u, 1875u));

TEST(LensShading, ImageEndingWithTheSectionDecodes) {
    const image good = otpimage::good_module();
    // section_end gives the offset of the last byte, 1875, so the length is one more.
    const uint32_t length = otp::section_end(otp::section(section_id::lens_shading)) + 1;  // 1876
    const guarded_bytes shortened(good.data(), length);
    driver drv;
    auto ctrl = make_record();
    ctrl->buffer = shortened.data();
    ctrl->num_bytes = length;
    drv.lensshading(ctrl.get());
    drv.report(ctrl.get());
    EXPECT_EQ(ctrl->items[3], 1u);
    // The lines can be built from the full image because the shortened copy holds the same bytes
    // for the whole section.
    expect_lines(part_of(fn::lens_shading), expect::lens_shading(good));
}

}  // namespace
}  // namespace tavik::test
