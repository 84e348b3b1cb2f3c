// SPDX-License-Identifier: Apache-2.0
// The item report: the six items words and the one line it logs, before any
// decoding run, after runs, and after runs stopped by the argument checks.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "driver_harness.h"
#include "otp_image_builder.h"

namespace tavik::test {
namespace {

using items = std::array<uint32_t, TAVIK_ITEMS_WORDS>;

// Only the flags the report carries: white balance, autofocus, lens shading.
struct flags {
    int wbc, afc, lsc;
};

items items_for(flags f) {
    return {0, static_cast<uint32_t>(f.afc), static_cast<uint32_t>(f.wbc), static_cast<uint32_t>(f.lsc), 0, 0};
}

items items_of(const eeprom_ctrl& ctrl) {
    items out;
    std::memcpy(out.data(), ctrl.items, sizeof ctrl.items);
    return out;
}

void expect_report_line(const log_line& line, flags f) {
    char body[128];
    std::snprintf(body, sizeof body, "is_wbc:%d,is_afc:%d,is_lsc:%d,is_dpc:%d,is_insensor:%d,  is_ois:%d\n", f.wbc,
                  f.afc, f.lsc, 0, 0, 0);
    const std::regex prefix("<SENSOR><ERROR> tavik_s5k2l9_ostrel_eeprom_get_calibration_items: [1-9][0-9]*: ");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line.text, m, prefix, std::regex_constants::match_continuous)) << line.text;
    EXPECT_EQ(m.suffix().str(), body);
    EXPECT_EQ(line.priority, 6);
    EXPECT_EQ(line.tag, "mm-camera");
}

// A record the host filled with `fill` before handing it over.
std::unique_ptr<eeprom_ctrl> host_record(unsigned char fill) {
    auto ctrl = make_record();
    std::memset(ctrl.get(), fill, sizeof *ctrl);
    return ctrl;
}

// Reports into a record pre-filled with `fill`; checks the words, the single
// log line and that nothing outside the items words changed.
void expect_report(const driver& drv, flags f, unsigned char fill) {
    auto ctrl = host_record(fill);
    std::vector<unsigned char> before(sizeof *ctrl);
    std::memcpy(before.data(), ctrl.get(), sizeof *ctrl);
    captured().clear();
    drv.report(ctrl.get());

    EXPECT_EQ(items_of(*ctrl), items_for(f));
    ASSERT_EQ(captured().log.size(), 1u);
    expect_report_line(captured().log[0], f);
    EXPECT_TRUE(captured().properties.empty());

    const auto* after = reinterpret_cast<const unsigned char*>(ctrl.get());
    const std::size_t items_start = offsetof(eeprom_ctrl, items), items_end = items_start + sizeof ctrl->items;
    for (std::size_t i = 0; i < sizeof *ctrl; ++i)
        if ((i < items_start || i >= items_end) && after[i] != before[i]) {
            ADD_FAILURE() << "the report changed record byte " << i;
            return;
        }
}

// Images for the runs below, all from the good module.
otpimage::image with_empty(std::initializer_list<otp::section_id> ids) {
    otpimage::image img = otpimage::good_module();
    for (otp::section_id id : ids) img[otp::section(id).flag] = 0;
    return img;
}

constexpr unsigned char kHostFills[] = {0x00, 0x5A, 0xFF};

TEST(ItemReport, BeforeAnyRunEveryWordIsZero) {
    driver drv;
    for (unsigned char fill : kHostFills) {
        SCOPED_TRACE(testing::Message() << "host fill 0x" << std::hex << int{fill});
        expect_report(drv, {0, 0, 0}, fill);
    }
}

TEST(ItemReport, AfterARunWithAnEmptyAutofocusSection) {
    driver drv;
    const otpimage::image image = with_empty({otp::section_id::autofocus});
    drv.decode(make_record(image).get());
    for (unsigned char fill : kHostFills) {
        SCOPED_TRACE(testing::Message() << "host fill 0x" << std::hex << int{fill});
        expect_report(drv, {.wbc = 1, .afc = 0, .lsc = 1}, fill);
    }
}

// One load, one step after another: each decoding run leaves the flags the
// report then shows; runs stopped by the argument checks leave them alone.
TEST(ItemReport, ShowsTheLatestCompletedRun) {
    const otpimage::image good = otpimage::good_module();
    const otpimage::image no_af = with_empty({otp::section_id::autofocus});
    const otpimage::image no_wb_lsc = with_empty({otp::section_id::white_balance, otp::section_id::lens_shading});
    const otpimage::image blank = otpimage::blank_image(0xFF);

    struct step {
        const char* what;
        std::function<void(const driver&)> run;
        flags expected;
    };
    auto decode = [](const otpimage::image& img) {
        return [&img](const driver& drv) { drv.decode(make_record(img).get()); };
    };
    auto stopped = [](const uint8_t* buffer, uint32_t size) {
        return [=](const driver& drv) {
            auto ctrl = make_record();
            ctrl->buffer = buffer;
            ctrl->num_bytes = size;
            drv.decode(ctrl.get());
        };
    };
    const std::vector<step> steps = {
        {"autofocus empty", decode(no_af), {1, 0, 1}},
        {"null record", [](const driver& drv) { drv.decode(nullptr); }, {1, 0, 1}},
        {"null buffer", stopped(nullptr, otp::kImageSize), {1, 0, 1}},
        {"zero bytes", stopped(good.data(), 0), {1, 0, 1}},
        {"good module", decode(good), {1, 1, 1}},
        {"zero bytes", stopped(good.data(), 0), {1, 1, 1}},
        {"white balance and lens shading empty", decode(no_wb_lsc), {0, 1, 0}},
        {"null record", [](const driver& drv) { drv.decode(nullptr); }, {0, 1, 0}},
        {"blank image", decode(blank), {0, 0, 0}},
        {"null buffer", stopped(nullptr, otp::kImageSize), {0, 0, 0}},
    };
    driver drv;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i << ": " << steps[i].what);
        steps[i].run(drv);
        expect_report(drv, steps[i].expected, 0x5A);
    }
}

}  // namespace
}  // namespace tavik::test
