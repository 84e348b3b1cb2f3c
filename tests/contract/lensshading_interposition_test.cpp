// SPDX-License-Identifier: Apache-2.0
// The decode operation reaches the lens-shading step through the exported,
// dynamically bound symbol: this executable exports a definition of its own,
// which the loader binds ahead of the library's, and the decode operation
// must end up calling it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_harness.h"
#include "otp_image_builder.h"

namespace {

struct interposed_call {
    eeprom_ctrl* ctrl;
    std::size_t lines_before;  // log lines captured when the call came
};

std::vector<interposed_call>& calls() {
    static std::vector<interposed_call> list;
    return list;
}

bool logged_by(const tavik::test::log_line& line, const std::string& function) {
    return line.text.find(" " + function + ": ") != std::string::npos;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void
tavik_s5k2l9_ostrel_eeprom_format_lensshading(eeprom_ctrl* ctrl) {
    calls().push_back({ctrl, tavik::test::captured().log.size()});
}

namespace tavik::test {
namespace {

TEST(LensShadingInterposition, DecodeCallsTheDefinitionTheLoaderBound) {
    driver drv;
    const otpimage::image image = otpimage::good_module();
    auto ctrl = make_record(image);
    calls().clear();
    drv.decode(ctrl.get());

    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].ctrl, ctrl.get());

    // Third of the six steps: right after white balance, right before autofocus.
    const std::vector<log_line>& log = captured().log;
    const std::size_t at = calls()[0].lines_before;
    ASSERT_GT(at, 0u);
    ASSERT_LT(at, log.size());
    EXPECT_TRUE(logged_by(log[at - 1], "tavik_s5k2l9_ostrel_eeprom_format_wbdata")) << log[at - 1].text;
    EXPECT_TRUE(logged_by(log[at], "tavik_s5k2l9_ostrel_eeprom_format_afdata")) << log[at].text;

    // The library's own lens-shading code never ran.
    for (const log_line& line : log) {
        EXPECT_FALSE(logged_by(line, "tavik_s5k2l9_ostrel_eeprom_format_lensshading")) << line.text;
        EXPECT_FALSE(logged_by(line, "print_matrix")) << line.text;
    }
    EXPECT_EQ(ctrl->lsc_tables[0].mesh_size, 0u);
    drv.report(ctrl.get());
    EXPECT_EQ(ctrl->items[3], 0u) << "is_lsc was set by the library's own decoder";
}

}  // namespace
}  // namespace tavik::test
