// SPDX-License-Identifier: Apache-2.0
// The decode operation's frame: the record and buffer checks, the six steps
// in their order, and the status it publishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "decoding_run.h"
#include "driver_log.h"

namespace tavik::test {
namespace {

using otp::section_id;

// The text comes from the C library's own %p, null included, so no spelling of a pointer is fixed
// in the expectations.
std::string pointer_text(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// Lines of a run stopped at the buffer check. The total is logged before the check, so num_bytes
// shows up twice: with 0, once in "Total bytes in OTP buffer: 0" and again at the end of the
// "failed" line.
std::vector<entry> stopped_at_buffer(const void* buffer, uint32_t num_bytes) {
    char total[64], failed[96];
    std::snprintf(total, sizeof total, "Total bytes in OTP buffer: %u\n", num_bytes);
    std::snprintf(failed, sizeof failed, "failed: Buff pointer %s buffer size %u\n", pointer_text(buffer).c_str(),
                  num_bytes);
    return {full(fn::sequence, "tavik_s5k2l9_ostrel_eeprom_format_calibration_data\n"),
            full(fn::sequence, "Enter\n"), full(fn::sequence, total), full(fn::sequence, failed)};
}

// The function names of the log in the order they first appear, without the
// helpers the steps call.
std::vector<std::string> steps_in_order(const std::vector<entry>& log) {
    std::vector<std::string> out;
    // A step that logs many lines, or logs again after another one, is listed once, at the place
    // of its first line.
    for (const entry& e : log)
        if (e.function != fn::checksum && e.function != fn::matrix &&
            std::find(out.begin(), out.end(), e.function) == out.end())
            out.push_back(e.function);
    return out;
}

TEST(DecodingFrame, RunsStoppedByTheChecksCostOnlyTheirLines) {
    // Lives outside the rows because they keep only its data pointer.
    const otpimage::image good = otpimage::good_module();
    struct row {
        const char* what;
        bool null_record;
        const uint8_t* buffer;
        uint32_t num_bytes;
        std::vector<entry> lines;
    };
    // The null record is caught before the byte total can be read, so its row expects three lines
    // where the others expect four.
    const std::vector<row> rows = {
        {"null record", true, nullptr, 0,
         {full(fn::sequence, "tavik_s5k2l9_ostrel_eeprom_format_calibration_data\n"), full(fn::sequence, "Enter\n"),
          full(fn::sequence, "failed NULL pointer detected ctrl\n")}},
        {"buffer with zero bytes", false, good.data(), 0, stopped_at_buffer(good.data(), 0)},
        {"null buffer of 4954 bytes", false, nullptr, otp::kImageSize, stopped_at_buffer(nullptr, otp::kImageSize)},
        {"null buffer of zero bytes", false, nullptr, 0, stopped_at_buffer(nullptr, 0)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new driver for each row, so that no flag or status bit carries over from the row
        // before.
        driver drv;
        // An earlier run leaves flags and a status bit for the stopped run to keep.
        const otpimage::image no_af = with_flag(section_id::autofocus, 0);
        // The image has a name because the record only points to it; the host_record overload for
        // temporaries is deleted. The record itself may be a temporary, since it lives until
        // decode returns.
        drv.decode(host_record(no_af).get());
        const auto items_before = reported_items(drv);

        auto ctrl = host_record(r.buffer, r.num_bytes);
        // Snapshot for the comparison after the run. record_bytes blanks the buffer pointer, so
        // the comparison covers everything but that member.
        const std::vector<unsigned char> before = record_bytes(*ctrl);
        run_decoding(drv, r.null_record ? nullptr : ctrl.get());
        // The log has to be read before the next run_decoding, which clears the capture.
        expect_lines(logged_lines(), r.lines);
        EXPECT_TRUE(captured().properties.empty());
        EXPECT_TRUE(record_bytes(*ctrl) == before) << "the record was written";
        EXPECT_EQ(reported_items(drv), items_before);

        // A stopped run publishes no property, so its effect on the status shows only through a
        // later complete run. The good module adds no bit of its own: a result of exactly
        // OTP_ERR_AF means the stopped run neither cleared the earlier bit nor set another.
        run_decoding(drv, host_record(good).get());
        EXPECT_EQ(published_status(), otp::OTP_ERR_AF) << "the stopped run changed otp_status";
    }
}

TEST(DecodingFrame, ValidImageRunsTheSixStepsInOrderAndReportsOk) {
    driver drv;
    const otpimage::image good = otpimage::good_module();
    run_decoding(drv, host_record(good).get());
    const std::vector<entry> log = logged_lines();

    EXPECT_EQ(steps_in_order(log),
              (std::vector<std::string>{fn::sequence, fn::module_info, fn::white_balance, fn::lens_shading,
                                        fn::autofocus, fn::pdaf, fn::arcsoft}));
    // The comparison is exact, so it also proves that the sequence function logs nothing after its
    // opening lines when the status is 0.
    expect_lines(part_of(log, fn::sequence), opening_of_run(otp::kImageSize));
    EXPECT_EQ(captured().properties, properties_for(0));
    for (const entry& e : log) EXPECT_EQ(e.text.find("OTP ERROR"), std::string::npos) << e;
}

// A count beyond the image is not checked: the steps read what they need.
TEST(DecodingFrame, CountLargerThanTheImageIsPrintedAsASignedNumber) {
    const otpimage::image good = otpimage::good_module();
    // One past the image size, the largest positive signed 32-bit value, and two values with the
    // top bit set, which read as signed are -2147483648 and -1.
    for (uint32_t num_bytes : {otp::kImageSize + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(num_bytes);
        driver drv;
        // Only the count is wrong here; the buffer behind it is still the complete good image.
        run_decoding(drv, host_record(good.data(), num_bytes).get());
        expect_lines(part_of(logged_lines(), fn::sequence), opening_of_run(num_bytes));
        EXPECT_EQ(captured().properties, properties_for(0));
    }
}

// Only the flag bytes change. The data and the stored checksums stay those of the good module, so
// the flag alone decides how a section is taken.
otpimage::image all_flags(uint8_t flag) {
    otpimage::image img = otpimage::good_module();
    for (const otp::section_layout& s : otp::kSections) img[s.flag] = flag;
    return img;
}

using namespace otp;  // the status bits

// What a run whose six flags are all 0 publishes.
constexpr uint32_t kAllSixEmpty =
    OTP_ERR_MODULE_INFO | OTP_ERR_AWB | OTP_ERR_AF | OTP_ERR_LSC | OTP_ERR_PDAF | OTP_ERR_ARCSOFT;

// 800 against a golden 560 is 240 too high. with_words reseals the section, so its checksum still
// matches and the limit is the one thing left to fail.
otpimage::image white_balance_off_limit() {
    return with_words(section_id::white_balance, {{otp::field::wb_rg, 800}, {otp::field::wb_golden_rg, 560}});
}

TEST(DecodingFrame, PublishesTheStatusOfAFreshLoad) {
    struct row {
        const char* what;
        // A function rather than an image, so each row builds its image only when its turn comes.
        std::function<otpimage::image()> image;
        uint32_t status;
    };
    // The module information row uses 0xFF where the autofocus row uses 0: both flag values count
    // as empty.
    const std::vector<row> rows = {
        {"all sections valid", otpimage::good_module, 0},
        {"all six flags 0", [] { return all_flags(0); }, kAllSixEmpty},
        {"white balance beyond the golden limit", white_balance_off_limit, OTP_ERR_AWB_LIMIT},
        {"autofocus empty", [] { return with_flag(section_id::autofocus, 0); }, OTP_ERR_AF},
        {"module information empty", [] { return with_flag(section_id::module_info, 0xFF); }, OTP_ERR_MODULE_INFO},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Status bits collect for as long as a driver stays loaded, so each row needs its own to
        // see the status of its image alone.
        driver drv;
        const otpimage::image img = r.image();
        run_decoding(drv, host_record(img).get());
        EXPECT_EQ(captured().properties, properties_for(r.status));
        const std::vector<entry> log = logged_lines();
        // Stops the test before log.end() - 1 is formed on an empty log.
        ASSERT_FALSE(log.empty());
        const std::vector<entry> last(log.end() - 1, log.end());
        // The closing line is logged only for a nonzero status. With status 0 the last line must
        // therefore come from one of the steps, not from the sequence function.
        if (r.status != 0) expect_lines(last, closing_of_run(r.status));
        else EXPECT_NE(last.front().function, fn::sequence) << last.front();
    }
}

TEST(DecodingFrame, StatusBitsCollectOverTheRunsOfOneLoad) {
    struct step {
        const char* what;
        // Held by value, so the image outlives the record that points to it during the run.
        otpimage::image image;
        uint32_t status;
    };
    // Each good module follows a run that set bits and must publish the same status as that run: a
    // clean image adds nothing and clears nothing. The limit bit joins the six already there.
    const std::vector<step> steps = {
        {"all six flags 0", all_flags(0), kAllSixEmpty},
        {"good module", otpimage::good_module(), kAllSixEmpty},
        {"white balance beyond the golden limit", white_balance_off_limit(), kAllSixEmpty | OTP_ERR_AWB_LIMIT},
        {"good module", otpimage::good_module(), kAllSixEmpty | OTP_ERR_AWB_LIMIT},
    };
    // One driver for the whole loop, unlike in the tests above; loading it anew for each step
    // would start the status from 0 again.
    driver drv;
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        run_decoding(drv, host_record(s.image).get());
        EXPECT_EQ(captured().properties, properties_for(s.status));
        const std::vector<entry> log = logged_lines();
        // The status is nonzero from the first step on, so even the good module's runs end with
        // the closing line.
        expect_lines({log.end() - 1, log.end()}, closing_of_run(s.status));
    }
}

}  // namespace
}  // namespace tavik::test
