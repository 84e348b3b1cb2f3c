// SPDX-License-Identifier: Apache-2.0
// Autofocus through whole decoding runs of an otherwise good module: the
// codes as read, the margins with their two roundings, the ceiling, floor and
// saturation and the range bit (rejected sections: rejected_section_test).
#include <gtest/gtest.h>


#include "expected_lines.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;
namespace field = otp::field;

constexpr uint16_t kStartDacWord = 0x1234;  // 4660, logged and never stored

struct af_row {
    uint16_t macro_word, infinity_word;
    bool range_bit;
    int16_t macro_dac, infinity_dac, starting_dac;  // stored in the record
    int code_macro, code_infinity;                  // "AF OTP" line
    int margin_macro, margin_infinity;              // "AF with margin" line
};

// The last row saturates: its margined codes leave the 16-bit range past
// both clamps and are stored as -32768 and 32767 instead of wrapping.
constexpr af_row kRows[] = {
    {700, 300, false, 772, 232, 232, 700, 300, 772, 232},
    {400, 100, false, 454, 48, 48, 400, 100, 454, 48},  // 48.99999999999999: no decimal arithmetic
    {118, 18, false, 136, 1, 1, 118, 18, 136, 1},       // -17.0 exactly: no fused multiply-add
    {500, 500, true, 500, 500, 500, 500, 500, 500, 500},
    {300, 700, true, 228, 768, 768, 300, 700, 228, 768},
    {5114, 0, false, 1023, 0, 0, 5114, 0, 1023, 0},
    {5115, 0, true, 1023, 0, 0, 5115, 0, 1023, 0},
    {0x7FFF, 0, true, 1023, 0, 0, 32767, 0, 1023, 0},
    {1024, 1023, false, 1023, 1022, 1022, 1024, 1023, 1023, 1022},
    {1, 0, false, 1, 0, 0, 1, 0, 1, 0},
    {0xFFFF, 0, true, -1, 0, 0, -1, 0, -1, 0},
    {100, 0xFFFF, false, 118, 0, 0, 100, -1, 118, 0},  // infinity -1: stroke 101, infinity floored
    {100, 2000, true, -242, 2323, 2323, 100, 2000, -242, 2323},
    {0x8000, 0x7FFF, true, -32768, 32767, 32767, -32768, 32767, -32768, 32767},
};

void PrintTo(const af_row& row, std::ostream* out) {
    *out << "macro word " << row.macro_word << ", infinity word " << row.infinity_word;
}

image module_with_af(uint16_t macro, uint16_t infinity) {
    image img = otpimage::good_module();
    otpimage::put_word(img, field::af_macro, macro);
    otpimage::put_word(img, field::af_infinity, infinity);
    otpimage::put_word(img, field::af_start_dac, kStartDacWord);
    otpimage::seal(img, section_id::autofocus);
    return img;
}

class AutofocusRow : public testing::TestWithParam<af_row> {};

TEST_P(AutofocusRow, StoresMarginedCodesSetsRangeBitAndLogsBothLines) {
    const af_row& row = GetParam();
    const image img = module_with_af(row.macro_word, row.infinity_word);
    driver drv;
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());
    drv.report(ctrl.get());

    EXPECT_EQ(ctrl->macro_dac, row.macro_dac);
    EXPECT_EQ(ctrl->infinity_dac, row.infinity_dac);
    EXPECT_EQ(ctrl->starting_dac, row.starting_dac);
    EXPECT_EQ(ctrl->items[TAVIK_ITEM_AF], 1u) << "is_afc stays 1 whatever the range check found";
    EXPECT_EQ(published_status(), row.range_bit ? otp::OTP_ERR_AF_RANGE : 0u);
    expect_lines(part_of(fn::autofocus),
                 expect::autofocus(img, {row.code_macro, row.code_infinity, kStartDacWord, row.margin_macro,
                                         row.margin_infinity}));
}

INSTANTIATE_TEST_SUITE_P(Table, AutofocusRow, testing::ValuesIn(kRows), [](const auto& info) {
    return "macro" + std::to_string(info.param.macro_word) + "_infinity" + std::to_string(info.param.infinity_word);
});

}  // namespace
}  // namespace tavik::test
