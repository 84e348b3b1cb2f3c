/*
 * Decodes and reports one good module, prints the captured log texts and properties for the
 * reader, and checks only the autofocus word of the item report.
 */
#include <gtest/gtest.h>

#include "driver_harness.h"
#include "otp_image_builder.h"

using namespace tavik::test;

TEST(Smoke, GoodModuleDecodesClean) {
    driver drv;
    const auto image = tavik::otpimage::good_module();
    auto ctrl = make_record(image);
    drv.decode(ctrl.get());
    drv.report(ctrl.get());
    for (const auto& line : captured().texts()) std::printf("%s", line.c_str());
    for (const auto& [k, v] : captured().properties) std::printf("%s=%s\n", k.c_str(), v.c_str());
    EXPECT_EQ(ctrl->items[1], 1u);
}
