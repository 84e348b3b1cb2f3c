// SPDX-License-Identifier: Apache-2.0
// White balance: the ratio of each word to the bit, the golden-limit test
// at its boundaries, and the validity flag and members on every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "decoding_run.h"
#include "driver_log.h"
#include "format/calibration.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;
namespace field = otp::field;

const otp::section_layout& kWhiteBalance = otp::section(section_id::white_balance);
constexpr std::size_t kWhiteBalanceItem = TAVIK_ITEM_WB;

struct wb_words {
    uint16_t rg = 512, bg = 512, grgb = 512;
    uint16_t golden_rg = 512, golden_bg = 512, golden_grgb = 512;
};

image wb_image(const wb_words& w) {
    return with_words(section_id::white_balance,
                      {{field::wb_rg, w.rg}, {field::wb_bg, w.bg}, {field::wb_grgb, w.grgb},
                       {field::wb_golden_rg, w.golden_rg}, {field::wb_golden_bg, w.golden_bg},
                       {field::wb_golden_grgb, w.golden_grgb}});
}

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

std::string printed(float f) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(f));
    return text;
}

// The ratio (w - 0.5) / 1023 = (2w - 1) / 2046 as the driver delivers it:
// rounded to the nearest double, then that double to the nearest float, both
// ties to even. Worked out here on integers alone, by long division of the
// fraction bit by bit, so that no floating-point operation of the compiler or
// of the formula the driver uses takes part in the expectation.
uint32_t exact_ratio_bits(uint16_t word) {
    const bool negative = word == 0;
    uint64_t numerator = negative ? 1 : 2 * uint64_t{word} - 1;
    uint64_t denominator = 2046;
    int exponent = 0;  // value = 2^exponent * numerator / denominator, brought into [1, 2)
    while (numerator >= 2 * denominator) {
        denominator *= 2;
        ++exponent;
    }
    while (numerator < denominator) {
        numerator *= 2;
        --exponent;
    }
    // 53 significant bits, then the rounding bit and whether anything follows it.
    uint64_t significand = 0;
    for (int i = 0; i < 53; ++i) {
        const bool bit = numerator >= denominator;
        if (bit) numerator -= denominator;
        significand = 2 * significand + (bit ? 1 : 0);
        numerator *= 2;
    }
    const bool half = numerator >= denominator;
    const bool beyond_half = half && numerator > denominator;
    if (half && (beyond_half || (significand & 1) != 0)) ++significand;
    if (significand == uint64_t{1} << 53) {
        significand >>= 1;
        ++exponent;
    }
    // The double's 53 bits down to the float's 24, which it holds exactly.
    const uint64_t dropped = significand & ((uint64_t{1} << 29) - 1);
    uint64_t single = significand >> 29;
    const uint64_t tie = uint64_t{1} << 28;
    if (dropped > tie || (dropped == tie && (single & 1) != 0)) ++single;
    if (single == uint64_t{1} << 24) {
        single >>= 1;
        ++exponent;
    }
    return (negative ? 0x80000000u : 0u) | static_cast<uint32_t>(exponent + 127) << 23 |
           static_cast<uint32_t>(single - (uint64_t{1} << 23));
}

// A word's ratio and 1 / ratio as gr_over_gb receives it, as float bits, and
// the text %f prints for the ratio. 0x0009, 0x073F and 0x0260 come out one
// bit lower when the ratio is computed in single precision as
// (w - 0.5f) * (1.0f / 1023).
struct ratio_row {
    uint16_t word;
    uint32_t ratio;
    const char* text;
    uint32_t inverse;
};
constexpr ratio_row kRatios[] = {
    {0x0000, 0xBA002008, "-0.000489", 0xC4FFC000},  // -2046
    {0x0001, 0x3A002008, "0.000489", 0x44FFC000},   // 2046
    {0x0009, 0x3C082209, "0.008309", 0x42F0B4B4},
    {0x0200, 0x3F000000, "0.500000", 0x40000000},   // 0.5 and 2 exactly
    {0x0260, 0x3F180602, "0.593842", 0x3FD78BB1},   // 608
    {0x03FF, 0x3F7FDFF8, "0.999511", 0x3F801006},
    {0x0400, 0x3F801004, "1.000489", 0x3F7FDFFC},
    {0x073F, 0x3FE80A03, "1.812806", 0x3F0D37B3},   // 1855
    {0x7530, 0x41EA99A6, "29.325024", 0x3D0BAD0A},  // 30000
    {0xFFFF, 0x42801F48, "64.061096", 0x3C7FC17F},
};

float float_of(uint32_t bits) { return std::bit_cast<float>(bits); }

const ratio_row& ratio_of(uint16_t word) {
    return *std::find_if(std::begin(kRatios), std::end(kRatios), [&](const ratio_row& r) { return r.word == word; });
}

// The step of an accepted section, given the six printed ratios and whether
// the limit line comes.
std::vector<entry> accepted_step(const image& img, const std::array<std::string, 6>& texts, bool out_of_limit) {
    static constexpr const char* kLabels[] = {"r/g", "b/g", "gr/gb", "golden r/g", "golden b/g", "golden gr/gb"};
    std::vector<entry> out =
        concat(std::vector<entry>{full(fn::white_balance, "Enter\n")}, checksum_lines_of(img, kWhiteBalance, true));
    for (std::size_t i = 0; i < texts.size(); ++i)
        out.push_back(full(fn::white_balance, std::string("AWB : ") + kLabels[i] + " = " + texts[i] + "\n"));
    if (out_of_limit) out.push_back(full(fn::white_balance, "AWB otp is out of  Limit\n"));
    out.push_back(full(fn::white_balance, "Exit\n"));
    return out;
}

void expect_ratio_arrays(const eeprom_ctrl& ctrl, float rg, float bg) {
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(bits(ctrl.r_over_g[i]), bits(rg)) << "r_over_g[" << i << "] = " << ctrl.r_over_g[i];
        EXPECT_EQ(bits(ctrl.b_over_g[i]), bits(bg)) << "b_over_g[" << i << "] = " << ctrl.b_over_g[i];
    }
}

TEST(WhiteBalance, RatioOfEveryWordIsTheDoubleQuotientRoundedToSingle) {
    for (uint32_t word = 0; word <= 0xFFFF; ++word) {
        const uint16_t w = static_cast<uint16_t>(word);
        ASSERT_EQ(bits(otp::wb_ratio(w)), exact_ratio_bits(w)) << "word " << word;
    }
    // The written-out table says the same.
    for (const ratio_row& r : kRatios) EXPECT_EQ(exact_ratio_bits(r.word), r.ratio) << "word " << r.word;
}

TEST(WhiteBalance, RatiosAreExactSinglePrecisionValues) {
    for (const ratio_row& r : kRatios) {
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << r.word);
        driver drv;
        const image img = wb_image({r.word, r.word, r.word, r.word, r.word, r.word});
        auto ctrl = host_record(img);
        run_decoding(drv, ctrl.get());

        expect_ratio_arrays(*ctrl, float_of(r.ratio), float_of(r.ratio));
        EXPECT_EQ(bits(ctrl->gr_over_gb), r.inverse) << ctrl->gr_over_gb;
        expect_lines(part_of(logged_lines(), fn::white_balance),
                     accepted_step(img, {r.text, r.text, r.text, r.text, r.text, r.text}, false));
        EXPECT_EQ(published_status(), 0u);
        EXPECT_EQ(reported_items(drv)[kWhiteBalanceItem], 1u);
    }
}

// Six different words, so that any mix-up of fields shows; r/g is far off its golden word.
TEST(WhiteBalance, EachWordLandsInItsPlace) {
    const wb_words w{.rg = 0x0001, .bg = 0x03FF, .grgb = 0x0400, .golden_rg = 0x0200, .golden_bg = 0xFFFF,
                     .golden_grgb = 0x0000};
    driver drv;
    const image img = wb_image(w);
    auto ctrl = host_record(img);
    run_decoding(drv, ctrl.get());

    expect_ratio_arrays(*ctrl, float_of(ratio_of(w.rg).ratio), float_of(ratio_of(w.bg).ratio));
    EXPECT_EQ(bits(ctrl->gr_over_gb), ratio_of(w.grgb).inverse);
    expect_lines(part_of(logged_lines(), fn::white_balance),
                 accepted_step(img,
                               {ratio_of(w.rg).text, ratio_of(w.bg).text, ratio_of(w.grgb).text,
                                ratio_of(w.golden_rg).text, ratio_of(w.golden_bg).text, ratio_of(w.golden_grgb).text},
                               true));
}

struct limit_row {
    uint16_t module;
    uint16_t golden;
    bool fails;
};

// The channel under test gets the row's words; the other channel matches its golden word.
wb_words on_channel(bool blue, const limit_row& r) {
    wb_words w;
    (blue ? w.bg : w.rg) = r.module;
    (blue ? w.golden_bg : w.golden_rg) = r.golden;
    return w;
}

const entry kOutOfLimit = full(fn::white_balance, "AWB otp is out of  Limit\n");

// One fresh load per row: the bit, the one line in its place, the flag, and
// the stored values, which are those the step logged.
void expect_limit_verdict(const wb_words& w, bool fails) {
    driver drv;
    const image img = wb_image(w);
    auto ctrl = host_record(img);
    run_decoding(drv, ctrl.get());
    EXPECT_EQ(published_status(), fails ? uint32_t{otp::OTP_ERR_AWB_LIMIT} : 0u);
    EXPECT_EQ(reported_items(drv)[kWhiteBalanceItem], 1u);

    const std::vector<entry> step = part_of(logged_lines(), fn::white_balance);
    EXPECT_EQ(std::count(step.begin(), step.end(), kOutOfLimit), fails ? 1 : 0);
    ASSERT_GE(step.size(), 2u);
    EXPECT_EQ(step.back(), full(fn::white_balance, "Exit\n"));
    if (fails) {
        EXPECT_EQ(step[step.size() - 2], kOutOfLimit);
    }
    EXPECT_TRUE(contains(step, full(fn::white_balance, "AWB : r/g = " + printed(ctrl->r_over_g[0]) + "\n")));
    EXPECT_TRUE(contains(step, full(fn::white_balance, "AWB : b/g = " + printed(ctrl->b_over_g[0]) + "\n")));
    expect_ratio_arrays(*ctrl, ctrl->r_over_g[0], ctrl->b_over_g[0]);
}

TEST(WhiteBalance, GoldenLimitBoundaries) {
    const limit_row rows[] = {
        // golden 512 (ratio 0.5): 436 to 588 pass
        {436, 512, false}, {588, 512, false}, {435, 512, true}, {589, 512, true}, {512, 512, false},
        // golden word 0: only module word 0 passes
        {0, 0, false}, {1, 0, true}, {0x0200, 0, true}, {0xFFFF, 0, true},
        // golden word 1: only module word 1 passes
        {1, 1, false}, {0, 1, true}, {0x0200, 1, true}, {0xFFFF, 1, true},
    };
    for (bool blue : {false, true}) {
        for (const limit_row& r : rows) {
            SCOPED_TRACE(testing::Message() << (blue ? "b/g" : "r/g") << " module " << r.module << " golden "
                                            << r.golden);
            expect_limit_verdict(on_channel(blue, r), r.fails);
        }
    }
}

TEST(WhiteBalance, BothChannelsBeyondTheLimitCostOneLineAndOneBit) {
    expect_limit_verdict({.rg = 600, .bg = 400}, true);
    expect_limit_verdict({.rg = 0xFFFF, .bg = 0, .golden_rg = 0, .golden_bg = 1}, true);
}

TEST(WhiteBalance, GrGbTakesNoPartInTheLimit) {
    const std::pair<uint16_t, uint16_t> rows[] = {{0xFFFF, 0x0200}, {0, 0x0200}, {0x0200, 0}, {0xFFFF, 0}, {1, 0xFFFF}};
    for (const auto& [module, golden] : rows) {
        SCOPED_TRACE(testing::Message() << "gr/gb " << module << " golden " << golden);
        expect_limit_verdict({.grgb = module, .golden_grgb = golden}, false);
    }
}

// Against the exact test on the raw words, |x - g| > 0.15 (g - 0.5), that is
// 40 |x - g| > 6 g - 3, at the first failing and last passing words on each side.
TEST(WhiteBalance, GoldenLimitAgreesWithTheExactTestOnRawWords) {
    const uint16_t goldens[] = {1, 2, 3, 7, 100, 511, 512, 1000, 1023, 4096, 30000, 54000, 65535};
    driver drv;
    for (uint16_t g : goldens) {
        const long reach = (6L * g - 3) / 40;  // the largest |x - g| that passes
        const long candidates[] = {g - reach - 1, g - reach, g + reach, g + reach + 1};
        for (long x : candidates) {
            if (x < 0 || x > 0xFFFF) continue;
            const bool fails = 40 * std::labs(x - g) > 6L * g - 3;
            for (bool blue : {false, true}) {
                SCOPED_TRACE(testing::Message() << (blue ? "b/g" : "r/g") << " module " << x << " golden " << g);
                const image img = wb_image(on_channel(blue, {static_cast<uint16_t>(x), g, fails}));
                run_decoding(drv, host_record(img).get());
                EXPECT_EQ(contains(logged_lines(), kOutOfLimit), fails);
            }
        }
    }
}

TEST(WhiteBalance, FlagAndMembersFollowEachRunOfALoad) {
    const image good = otpimage::good_module();
    image bad_checksum = good;
    bad_checksum[kWhiteBalance.first] ^= 0x01;
    const image off_limit = wb_image({.rg = 0xFFFF});
    const section_step& wb = step_for(section_id::white_balance);
    const std::vector<entry> enter = {wb.enter};
    const std::vector<entry> empty = concat(enter, std::vector<entry>{wb.empty});
    const std::vector<entry> invalid =
        concat(enter, checksum_lines_of(bad_checksum, kWhiteBalance, false), std::vector<entry>{wb.invalid});

    struct step {
        const char* what;
        image img;
        bool accepted;
        uint32_t status;
        std::vector<entry> lines;  // of a step whose section is rejected
    };
    const std::vector<step> steps = {
        {"flag 0", with_flag(section_id::white_balance, 0), false, otp::OTP_ERR_AWB, empty},
        {"good", good, true, otp::OTP_ERR_AWB, {}},
        {"flag 2", with_flag(section_id::white_balance, 2), false, otp::OTP_ERR_AWB, empty},
        {"good again", good, true, otp::OTP_ERR_AWB, {}},
        {"wrong checksum", bad_checksum, false, otp::OTP_ERR_AWB, invalid},
        {"flag 0xFF", with_flag(section_id::white_balance, 0xFF), false, otp::OTP_ERR_AWB, empty},
        {"beyond the golden limit", off_limit, true, otp::OTP_ERR_AWB | otp::OTP_ERR_AWB_LIMIT, {}},
    };

    driver drv;
    auto ctrl = host_record(good);
    std::vector<unsigned char> members = member_bytes(*ctrl, *wb.members);
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        // What the image stores into a cleared record: an accepted section
        // writes every member anew, whatever the record held.
        std::vector<unsigned char> stored;
        if (s.accepted) {
            auto cleared = host_record(s.img, 0x00);
            drv.decode(cleared.get());
            stored = member_bytes(*cleared, *wb.members);
        }
        ctrl->buffer = s.img.data();
        run_decoding(drv, ctrl.get());
        EXPECT_EQ(published_status(), s.status);
        EXPECT_EQ(reported_items(drv)[kWhiteBalanceItem], s.accepted ? 1u : 0u);
        if (s.accepted) {
            EXPECT_TRUE(member_bytes(*ctrl, *wb.members) == stored);
            members = stored;
        } else {
            expect_lines(part_of(logged_lines(), fn::white_balance), s.lines);
            EXPECT_TRUE(member_bytes(*ctrl, *wb.members) == members) << "a rejected section changed the members";
        }
    }
}

}  // namespace
}  // namespace tavik::test
