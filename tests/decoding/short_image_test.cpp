// SPDX-License-Identifier: Apache-2.0
// Images shorter than the OTP image: every section that reaches past the
// end is rejected without being read. Each image ends right before an
// unreadable page, so a read past num_bytes crashes the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "decoding_run.h"
#include "driver_log.h"

namespace tavik::test {
namespace {

using otp::section_id;

struct short_row {
    uint32_t num_bytes;
    uint32_t status;  // the bits of every section cut off
};

using namespace otp;  // the status bits

// Around each section's last byte: 42, 81, 104, 1875, 2902 and 4953. The
// image order is module information, white balance, autofocus, lens shading,
// PDAF, arcsoft.
constexpr short_row kRows[] = {
    {1, OTP_ERR_MODULE_INFO | OTP_ERR_AWB | OTP_ERR_AF | OTP_ERR_LSC | OTP_ERR_PDAF | OTP_ERR_ARCSOFT},
    {42, OTP_ERR_MODULE_INFO | OTP_ERR_AWB | OTP_ERR_AF | OTP_ERR_LSC | OTP_ERR_PDAF | OTP_ERR_ARCSOFT},
    {43, OTP_ERR_AWB | OTP_ERR_AF | OTP_ERR_LSC | OTP_ERR_PDAF | OTP_ERR_ARCSOFT},
    {81, OTP_ERR_AWB | OTP_ERR_AF | OTP_ERR_LSC | OTP_ERR_PDAF | OTP_ERR_ARCSOFT},
    {82, OTP_ERR_AF | OTP_ERR_LSC | OTP_ERR_PDAF | OTP_ERR_ARCSOFT},
    {104, OTP_ERR_AF | OTP_ERR_LSC | OTP_ERR_PDAF | OTP_ERR_ARCSOFT},
    {105, OTP_ERR_LSC | OTP_ERR_PDAF | OTP_ERR_ARCSOFT},
    {1875, OTP_ERR_LSC | OTP_ERR_PDAF | OTP_ERR_ARCSOFT},
    {1876, OTP_ERR_PDAF | OTP_ERR_ARCSOFT},
    {2902, OTP_ERR_PDAF | OTP_ERR_ARCSOFT},
    {2903, OTP_ERR_ARCSOFT},
    {4953, OTP_ERR_ARCSOFT},
    {4954, 0},
};

void PrintTo(const short_row& r, std::ostream* out) {
    *out << "num_bytes " << r.num_bytes << ", status 0x" << std::hex << r.status;
}

bool is_cut(const section_step& s, const short_row& r) { return (r.status & s.status) != 0; }

// The record a full image leaves, per member range, to compare the kept sections with.
std::unique_ptr<eeprom_ctrl> full_run_record(const otpimage::image& image) {
    driver drv;
    auto ctrl = host_record(image);
    drv.decode(ctrl.get());
    return ctrl;
}

class ShortImage : public testing::TestWithParam<short_row> {};

TEST_P(ShortImage, CutSectionsAreRejectedUnread) {
    const short_row& r = GetParam();
    const otpimage::image image = otpimage::good_module();
    const auto full = full_run_record(image);
    const auto untouched = host_record(nullptr, 0);

    driver drv;
    const guarded_bytes guarded(image.data(), r.num_bytes);
    auto ctrl = host_record(guarded.data(), r.num_bytes);
    run_decoding(drv, ctrl.get());
    const std::vector<entry> log = logged_lines();

    // The run's own lines, the short-image line right after the byte count.
    std::vector<entry> opening = opening_of_run(r.num_bytes);
    ASSERT_GE(log.size(), opening.size());
    expect_lines({log.begin(), log.begin() + opening.size()}, opening);
    EXPECT_EQ(captured().properties, properties_for(r.status));

    std::vector<uint32_t> summed;
    const auto items = reported_items(drv);
    for (const section_step& s : running_order()) {
        SCOPED_TRACE(otp::section(s.id).name);
        const bool cut = is_cut(s, r);
        if (cut) {
            expect_lines(part_of(log, s.decoder), cut_step_lines(s));
        } else {
            summed.push_back(otp::section(s.id).checksum);
        }
        if (s.item) {
            EXPECT_EQ(items[*s.item], cut ? 0u : 1u) << "validity flag";
        }
        if (s.members) {
            EXPECT_TRUE(member_bytes(*ctrl, *s.members) == member_bytes(cut ? *untouched : *full, *s.members))
                << (cut ? "a cut section changed its members" : "a whole section was not stored");
        }
    }
    EXPECT_EQ(checksum_positions(log), summed);
    EXPECT_EQ(std::filesystem::exists(drv.export_file()), !is_cut(step_for(section_id::arcsoft), r));
}

INSTANTIATE_TEST_SUITE_P(NumBytes, ShortImage, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<short_row>& info) {
                             return "num_bytes_" + std::to_string(info.param.num_bytes);
                         });

}  // namespace
}  // namespace tavik::test
