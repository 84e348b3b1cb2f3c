// SPDX-License-Identifier: Apache-2.0
// The section checksum as the decoders use it: the (sum mod 65535) + 1 rule,
// the unreduced sum in its log line, and the checksum's verdict in every
// section (every way to reject a section: rejected_section_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "decoding_run.h"
#include "driver_log.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;

// What one run shows of a single section. The checksum lines are also contained in the step, and
// the status is that of the whole run, not of the section alone.
struct outcome {
    std::vector<entry> step;       // the section's step
    std::vector<entry> checksum;   // the checksum routine's lines within it
    uint32_t status;
};

// Decodes `img` on a fresh load and looks at the step of section `id`.
outcome decode(const image& img, section_id id) {
    driver drv;
    // The temporary record lives until the end of this statement, which is long enough for the
    // run. Only the log and the status are looked at afterwards.
    run_decoding(drv, host_record(img).get());
    const std::vector<entry> log = logged_lines();
    const std::vector<entry> step = part_of(log, step_for(id).decoder);
    return {step, lines_of(step, fn::checksum), published_status()};
}

const char* name_of(section_id id) { return otp::section(id).name; }

// The good module with one section's data summing to `sum` and its checksum word set to `stored`.
image with_sum(section_id id, uint32_t sum, uint16_t stored) {
    image img = otpimage::good_module();
    const otp::section_layout& s = otp::section(id);
    fill_to_sum(img, s, sum);
    otpimage::put_word(img, s.checksum, stored);
    return img;
}

// The status is compared as a whole, so a bit from another section fails the check too. On
// rejection the invalid line has to be the last of the step, which shows that no field was logged
// after it.
void expect_verdict(const outcome& o, section_id id, bool accepted) {
    const section_step& s = step_for(id);
    EXPECT_EQ(o.status, accepted ? 0u : s.status);
    // back() below needs at least one line.
    ASSERT_FALSE(o.step.empty());
    if (accepted) EXPECT_FALSE(contains(o.step, s.invalid));
    else EXPECT_EQ(o.step.back(), s.invalid);
}

TEST(SectionChecksum, ExpectedWordIsTheSumModulo65535PlusOne) {
    struct row {
        section_id id;
        uint32_t sum;
        uint16_t stored;
        bool match;
    };
    // Sum 65534 gives 65534 + 1 = 0xFFFF, the largest word there is, and 65535 reduces to 0 and
    // starts again at 0x0001. The false rows store what a slightly different rule would accept:
    // 131070 modulo 65536 is 65534, and plus 1 that makes 0xFFFF, where the real rule gives
    // 0x0001.
    const row rows[] = {
        {section_id::module_info, 0, 0x0001, true},
        {section_id::module_info, 0, 0x0100, false},
        {section_id::module_info, 0, 0x0000, false},
        {section_id::lens_shading, 65534, 0xFFFF, true},
        {section_id::lens_shading, 65535, 0x0001, true},
        {section_id::lens_shading, 65536, 0x0002, true},
        {section_id::lens_shading, 65534, 0xFFFE, false},  // the bare sum
        {section_id::lens_shading, 65535, 0x0000, false},  // sum + 1 wrapped at 16 bits
        {section_id::lens_shading, 65535, 0xFFFF, false},  // sum modulo 65536
        {section_id::lens_shading, 65536, 0x0001, false},  // modulo 65536, then + 1
        {section_id::pdaf, 65534, 0xFFFF, true},
        {section_id::pdaf, 65535, 0x0001, true},
        {section_id::pdaf, 65536, 0x0002, true},
        {section_id::arcsoft, 65534, 0xFFFF, true},
        {section_id::arcsoft, 65535, 0x0001, true},
        {section_id::arcsoft, 65536, 0x0002, true},
        {section_id::arcsoft, 131070, 0x0001, true},
        {section_id::arcsoft, 131070, 0xFFFF, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << name_of(r.id) << " sum " << r.sum << " stored 0x" << std::hex << r.stored);
        const outcome o = decode(with_sum(r.id, r.sum, r.stored), r.id);
        // The log shows only the high byte of the stored word, so 0x0001 and 0x0002 look alike
        // there and the verdict has to tell them apart.
        expect_lines(o.checksum, checksum_lines(otp::section(r.id).checksum, r.sum, r.stored >> 8, r.match));
        expect_verdict(o, r.id, r.match);
    }
}

// A remainder of 0 to 65534 plus 1 lies between 1 and 65535, so no sum can ask for the word 0. The
// rows include sums where a 16-bit slip would produce it: 65535 + 1 wraps to 0, and 65536 cut to
// 16 bits is 0.
TEST(SectionChecksum, StoredZeroNeverMatches) {
    const std::pair<section_id, uint32_t> rows[] = {
        {section_id::module_info, 0},     {section_id::module_info, 10200}, {section_id::white_balance, 0},
        {section_id::autofocus, 0},       {section_id::lens_shading, 0},    {section_id::lens_shading, 65535},
        {section_id::lens_shading, 65536}, {section_id::lens_shading, 131070}, {section_id::pdaf, 65535},
        {section_id::arcsoft, 522240},
    };
    for (const auto& [id, sum] : rows) {
        SCOPED_TRACE(testing::Message() << name_of(id) << " sum " << sum);
        const outcome o = decode(with_sum(id, sum, 0x0000), id);
        expect_lines(o.checksum, checksum_lines(otp::section(id).checksum, sum, 0, false));
        expect_verdict(o, id, false);
    }
}

TEST(SectionChecksum, AllOnesRangesMatchTheirReducedWord) {
    struct row {
        section_id id;
        uint32_t sum;
        uint16_t stored;
    };
    // Each word can be worked out by hand. For lens shading, 450840 - 6 * 65535 = 57630, and plus
    // 1 that is 57631 = 0xE11F.
    const row rows[] = {
        {section_id::module_info, 10200, 0x27D9},
        {section_id::lens_shading, 450840, 0xE11F},
        {section_id::pdaf, 261120, 0xFC04},
        {section_id::arcsoft, 522240, 0xF808},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(name_of(r.id));
        const otp::section_layout& s = otp::section(r.id);
        image img = otpimage::good_module();
        std::fill(img.begin() + s.first, img.begin() + s.last + 1, uint8_t{0xFF});
        // Checks the table against the layout before decoding: module information has 40 data
        // bytes, and 40 * 255 = 10200. A changed section range stops the test here instead of
        // showing up as a wrong verdict.
        ASSERT_EQ(otpimage::data_sum(img, s), r.sum);
        otpimage::put_word(img, s.checksum, r.stored);
        const outcome o = decode(img, r.id);
        // The summary line shows the unreduced sum and only the stored word's high byte.
        expect_lines(o.checksum, checksum_lines(s.checksum, r.sum, r.stored >> 8, true));
        expect_verdict(o, r.id, true);
    }
}

TEST(SectionChecksum, EveryDataByteCounts) {
    // Bytes no decoder reads, then the first and last data bytes of the
    // sections whose every byte is read.
    const uint32_t offsets[] = {2, 7, 11, 40, 44, 55, 68, 79, 83, 84, 87, 88, 93, 102, 2869, 2900,
                                1, 106, 1873, 1877, 2904, 4951};
    for (uint32_t offset : offsets) {
        SCOPED_TRACE(testing::Message() << "byte " << offset);
        // Finds the section whose data holds the byte. Flag and checksum bytes lie outside first
        // to last, so such an offset would find nothing and stop at the assertion, before s is
        // dereferenced.
        const auto* s = std::find_if(std::begin(otp::kSections), std::end(otp::kSections), [&](const auto& l) {
            return l.first <= offset && offset <= l.last;
        });
        ASSERT_NE(s, std::end(otp::kSections));
        image img = otpimage::good_module();
        // Flipping the lowest bit moves the sum up or down by exactly 1. That always changes the
        // remainder modulo 65535, so the stored word can no longer match.
        img[offset] ^= 0x01;
        const outcome o = decode(img, s->id);
        expect_lines(o.checksum, checksum_lines_of(img, *s, false));
        expect_verdict(o, s->id, false);
    }
}

TEST(SectionChecksum, SwappedChecksumBytesOnlyMatchWhenEqual) {
    for (const otp::section_layout& s : otp::kSections) {
        SCOPED_TRACE(s.name);
        image img = otpimage::good_module();
        // With equal bytes the swap would change nothing and the section would rightly be
        // accepted, against the expectation below.
        ASSERT_NE(img[s.checksum], img[s.checksum + 1]) << "the good module's checksum bytes are equal";
        std::swap(img[s.checksum], img[s.checksum + 1]);
        expect_verdict(decode(img, s.id), s.id, false);
    }
    SCOPED_TRACE("module information with checksum word 0x0101");
    const otp::section_layout& module_info = otp::section(section_id::module_info);
    // Sum 0x0100 is 256, and plus 1 that is 257 = 0x0101. Both bytes are the same, so the swapped
    // word is still the right one and the section passes.
    image img = with_sum(section_id::module_info, 0x0100, 0x0101);
    std::swap(img[module_info.checksum], img[module_info.checksum + 1]);
    expect_verdict(decode(img, section_id::module_info), section_id::module_info, true);
}

TEST(SectionChecksum, RoutineLogsItsLinesBetweenTheFlagAndTheVerdict) {
    for (const section_step& s : running_order()) {
        SCOPED_TRACE(name_of(s.id));
        const otp::section_layout& layout = otp::section(s.id);
        image img = otpimage::good_module();

        const outcome good = decode(img, s.id);
        // Built while the image is still intact, since the checksum byte is changed further down.
        // Flag 1 is the value that lets a section go on to its checksum.
        const std::vector<entry> head = concat(opening_lines(s, 1), checksum_lines_of(img, layout, true));
        ASSERT_GE(good.step.size(), head.size());
        // Only the head is compared, because the lines after it differ from section to section.
        expect_lines({good.step.begin(), good.step.begin() + head.size()}, head);
        EXPECT_EQ(good.status, 0u);

        // This is the high byte, the one the log shows, so the expected checksum lines have to
        // come from the changed image. The rejected step is compared in full: nothing may follow
        // the invalid line.
        img[layout.checksum] ^= 0x01;
        const outcome bad = decode(img, s.id);
        expect_lines(bad.step,
                     concat(opening_lines(s, 1), checksum_lines_of(img, layout, false), std::vector<entry>{s.invalid}));
    }
}

}  // namespace
}  // namespace tavik::test
