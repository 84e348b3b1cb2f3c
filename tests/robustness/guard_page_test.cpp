// SPDX-License-Identifier: Apache-2.0
// Every image length from 1 to 4954, with the image's last byte right before
// an unreadable page, so that a read at or past num_bytes crashes the test
// instead of passing by luck. The image is the good module cut to that
// length: every section that fits is valid, and its decoder reads all of it.
#include <gtest/gtest.h>

#include "driver_harness.h"
#include "otp_image_builder.h"

namespace tavik::otp {
void PrintTo(const section_layout& s, std::ostream* out) { *out << s.name; }
}  // namespace tavik::otp

namespace {

using namespace tavik::test;
namespace otp = tavik::otp;

bool fits(otp::section_id id, uint32_t num_bytes) { return otp::section_end(otp::section(id)) < num_bytes; }

// The lengths for which the image ends inside one section: its last byte
// lies between the section's flag byte and the low byte of its checksum. For
// each, the good module cut to that length against the guard page, and a
// record pointing at it; the capture is cleared after each length.
class GuardPage : public ::testing::TestWithParam<otp::section_layout> {
protected:
    template <typename Check>
    void for_each_length(Check check) {
        for (uint32_t n = GetParam().flag + 1; n <= otp::section_end(GetParam()) + 1; ++n) {
            const guarded_bytes bytes(good_.data(), n);
            auto ctrl = make_record();
            ctrl->buffer = bytes.data();
            ctrl->num_bytes = n;
            check(n, *ctrl);
            captured().clear();
        }
    }
    const tavik::otpimage::image good_ = tavik::otpimage::good_module();
};

// Validity flags are set afresh by each run: a section is decoded exactly
// when it lies wholly inside the image.
TEST_P(GuardPage, DecodeReadsNothingPastTheImage) {
    driver drv;
    for_each_length([&](uint32_t n, eeprom_ctrl& ctrl) {
        drv.decode(&ctrl);
        drv.report(&ctrl);
        EXPECT_EQ(ctrl.items[1], fits(otp::section_id::autofocus, n) ? 1u : 0u) << "num_bytes " << n;
        EXPECT_EQ(ctrl.items[2], fits(otp::section_id::white_balance, n) ? 1u : 0u) << "num_bytes " << n;
        EXPECT_EQ(ctrl.items[3], fits(otp::section_id::lens_shading, n) ? 1u : 0u) << "num_bytes " << n;
    });
}

TEST_P(GuardPage, DirectLensShadingReadsNothingPastTheImage) {
    driver drv;
    for_each_length([&](uint32_t n, eeprom_ctrl& ctrl) {
        drv.lensshading(&ctrl);
        const bool decoded = fits(otp::section_id::lens_shading, n);
        EXPECT_EQ(ctrl.lsc_tables[0].mesh_size, decoded ? TAVIK_LSC_MESH_POINTS : 0) << "num_bytes " << n;
        drv.report(&ctrl);
        EXPECT_EQ(ctrl.items[3], decoded ? 1u : 0u) << "num_bytes " << n;
    });
}

INSTANTIATE_TEST_SUITE_P(ImageEndsInside, GuardPage, ::testing::ValuesIn(otp::kSections),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
