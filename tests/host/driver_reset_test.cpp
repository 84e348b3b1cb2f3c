// SPDX-License-Identifier: Apache-2.0
// The host library's reset between images (otptool check decodes a batch on
// one load): a library put back after a run decodes the next image exactly
// as a freshly loaded one does. Status bits, validity flags and the export
// are the driver-wide state that one run leaves for the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "decoding_run.h"
#include "driver_log.h"
#include "export_files.h"

namespace tavik::test {
namespace {

using namespace otp;  // the status bits
using otpimage::image;

image all_flags(uint8_t flag) {
    image img = otpimage::good_module();
    for (const section_layout& s : kSections) img[s.flag] = flag;
    return img;
}

image white_balance_off_limit() { return with_words(section_id::white_balance, {{field::wb_rg, 800}}); }

image autofocus_out_of_range() {
    return with_words(section_id::autofocus, {{field::af_macro, 300}, {field::af_infinity, 700}});
}

TEST(DriverReset, GoodImageAfterAFailedOneIsOk) {
    driver drv;
    const image failing = all_flags(0);
    run_decoding(drv, host_record(failing).get());
    EXPECT_EQ(published_status(),
              OTP_ERR_MODULE_INFO | OTP_ERR_AWB | OTP_ERR_AF | OTP_ERR_LSC | OTP_ERR_PDAF | OTP_ERR_ARCSOFT);
    EXPECT_EQ(reported_items(drv), (std::array<uint32_t, TAVIK_ITEMS_WORDS>{0, 0, 0, 0, 0, 0}));

    drv.reset();
    const image good = otpimage::good_module();
    auto ctrl = host_record(good);
    run_decoding(drv, ctrl.get());
    EXPECT_EQ(captured().properties, properties_for(0));
    EXPECT_EQ(captured().property("persist.camera.otp.main.status"), "ok");
    drv.report(ctrl.get());
    EXPECT_EQ(std::vector<uint32_t>(std::begin(ctrl->items), std::end(ctrl->items)),
              (std::vector<uint32_t>{0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(lines_of(fn::items),
              std::vector<entry>{full(fn::items, "is_wbc:1,is_afc:1,is_lsc:1,is_dpc:0,is_insensor:0,  is_ois:0\n")});
}

// What one decoding run and the item report after it produced.
struct run_outcome {
    std::vector<std::string> log;  // whole lines, source line numbers included
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<unsigned char> record;
    std::array<uint32_t, TAVIK_ITEMS_WORDS> items;
    bool exported;
};

run_outcome run(const driver& drv, const image& img) {
    auto ctrl = host_record(img);
    run_decoding(drv, ctrl.get());
    run_outcome out{captured().texts(), captured().properties, record_bytes(*ctrl), reported_items(drv),
                    std::filesystem::exists(drv.export_file())};
    std::filesystem::remove(drv.export_file());
    return out;
}

void expect_same(const run_outcome& after_reset, const run_outcome& fresh) {
    EXPECT_EQ(after_reset.log, fresh.log);
    EXPECT_EQ(after_reset.properties, fresh.properties);
    EXPECT_TRUE(after_reset.record == fresh.record) << "the records differ";
    EXPECT_EQ(after_reset.items, fresh.items);
    EXPECT_EQ(after_reset.exported, fresh.exported);
}

struct image_pair {
    const char* name;
    std::function<image()> first, second;
};

void PrintTo(const image_pair& p, std::ostream* out) { *out << p.name; }

const image_pair kPairs[] = {
    {"empty_then_good", [] { return all_flags(0); }, otpimage::good_module},
    {"good_then_empty", otpimage::good_module, [] { return all_flags(0); }},
    {"white_balance_limit_then_good", white_balance_off_limit, otpimage::good_module},
    {"autofocus_range_then_good", autofocus_out_of_range, otpimage::good_module},
    {"autofocus_range_then_white_balance_limit", autofocus_out_of_range, white_balance_off_limit},
    {"blank_then_autofocus_empty", [] { return otpimage::blank_image(0xFF); },
     [] { return with_flag(section_id::autofocus, 0); }},
};

class DriverResetPair : public testing::TestWithParam<image_pair> {};

TEST_P(DriverResetPair, SecondImageDecodesAsOnAFreshLoad) {
    const image first = GetParam().first(), second = GetParam().second();
    run_outcome after_reset;
    {
        driver drv;
        run(drv, first);
        drv.reset();
        after_reset = run(drv, second);
    }
    driver fresh;
    expect_same(after_reset, run(fresh, second));
}

INSTANTIATE_TEST_SUITE_P(Images, DriverResetPair, testing::ValuesIn(kPairs),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the reset the second run is not a fresh one: the check above can fail.
TEST(DriverReset, WithoutTheResetStatusBitsCarryOver) {
    run_outcome carried;
    {
        driver drv;
        run(drv, all_flags(0));
        carried = run(drv, otpimage::good_module());
    }
    driver fresh;
    const run_outcome fresh_run = run(fresh, otpimage::good_module());
    EXPECT_NE(carried.properties, fresh_run.properties);
    EXPECT_NE(carried.log, fresh_run.log);
}

}  // namespace
}  // namespace tavik::test
