// SPDX-License-Identifier: Apache-2.0
// check over batches: verdict lines, summary, exit status, and every image
// decoded in a fresh driver state.
#include <gtest/gtest.h>

#include "driver_harness.h"
#include "otptool_runner.h"

namespace tavik::test {
namespace {

// Runs check over batches of sample images and compares the lines, the summary and the exit
// status. The table pairs a sample with its verdict, and the first test turns the whole table into
// one batch, so the expected lines must follow its order. Other tests repeat the good sample
// around bad ones to show that results do not carry over, or take the images from a list, a
// missing path or an empty file.
struct verdict_case {
    const char* sample;
    const char* line;  // after "<path>: "
};

// The hexadecimal status combines one bit for each failure. For the blank image 0xeb is 0x03 for
// module_info and white_balance together, 0x08 autofocus, 0x20 pdaf, 0x40 lens_shading and 0x80
// arcsoft; the limit bit 0x04 is not set.
const verdict_case kVerdicts[] = {
    {"good_module", "ok 0x00"},
    {"typical_run", "fail 0x08 autofocus"},
    {"wb_beyond_limit", "fail 0x04 white_balance_limit"},
    {"lsc_bad_checksum", "fail 0x40 lens_shading"},
    {"blank_eeprom", "fail 0xeb module_info white_balance autofocus lens_shading pdaf arcsoft"},
    {"truncated", "fail 0x80 arcsoft (short: 4096 of 4954 bytes)"},
};

std::vector<std::string> args_for(std::vector<std::string> args, const std::vector<std::string>& samples) {
    // Samples go after the options in the order given, which is also the order of the output
    // lines.
    for (const std::string& s : samples) args.push_back(sample_image(s).string());
    return args;
}

TEST(Check, SamplesGiveTheirVerdictsAndASummary) {
    std::vector<std::string> samples, expected;
    for (const verdict_case& v : kVerdicts) {
        samples.push_back(v.sample);
        expected.push_back(sample_image(v.sample).string() + ": " + v.line);
    }
    // Counts the rows of the table by hand, so a new row needs a change here. The truncated image
    // is among the five failed ones, not the refused ones.
    expected.push_back("6 images: 1 ok, 5 failed, 0 refused, 0 unreadable");
    const run_result r = otptool(args_for({"check"}, samples));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out_lines(), expected);
    EXPECT_EQ(r.err_lines(), std::vector<std::string>{"warning: " + sample_image("truncated").string() +
                                                      ": 4096 bytes, shorter than the 4954-byte OTP image; "
                                                      "decoded as the driver decodes a short buffer"});
}

TEST(Check, ExitStatusIsZeroOnlyWhenEveryImageIsOk) {
    EXPECT_EQ(otptool(args_for({"check"}, {"good_module", "good_module"})).status, 0);
    EXPECT_EQ(otptool(args_for({"check"}, {"good_module", "typical_run"})).status, 1);
}

TEST(Check, EveryImageStartsFromAFreshDriverState) {
    // Without a fresh state the blank image's bits would stay in otp_status
    // and the good images after it would fail too.
    const run_result r = otptool(args_for({"check"}, {"blank_eeprom", "good_module", "lsc_bad_checksum", "good_module"}));
    const std::vector<std::string> lines = r.out_lines();
    // Four images and the summary; the lines below are indexed, so a wrong count must stop the
    // test.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[1], sample_image("good_module").string() + ": ok 0x00");
    // Expects 0x40 alone: with the blank image's 0xeb left over, the status would still read 0xeb.
    EXPECT_EQ(lines[2], sample_image("lsc_bad_checksum").string() + ": fail 0x40 lens_shading");
    EXPECT_EQ(lines[3], sample_image("good_module").string() + ": ok 0x00");
}

TEST(Check, JsonGivesOneObjectPerLine) {
    const run_result r = otptool(args_for({"check", "--json"}, {"good_module", "typical_run"}));
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = r.out_lines();
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // A good image has an empty list under failed, not a missing key. json::array() is spelled out
    // because empty braces would make a null.
    EXPECT_EQ(json::parse(lines[0]), json({{"path", sample_image("good_module").string()},
                                           {"kind", "ok"},
                                           {"size", 4954},
                                           {"short", false},
                                           {"otp_status", 0},
                                           {"otp_status_hex", "0x00"},
                                           {"failed", json::array()}}));
    EXPECT_EQ(json::parse(lines[1]), json({{"path", sample_image("typical_run").string()},
                                           {"kind", "failed"},
                                           {"size", 4954},
                                           {"short", false},
                                           {"otp_status", 8},
                                           {"otp_status_hex", "0x08"},
                                           {"failed", {"autofocus"}}}));
    EXPECT_EQ(json::parse(lines[2]), json({{"summary", {{"images", 2}, {"ok", 1}, {"failed", 1}, {"refused", 0}, {"unreadable", 0}}}}));
}

TEST(Check, AnUnreadableImageIsReportedAndTheBatchGoesOn) {
    const temp_dir scratch;
    const std::string missing = (scratch.path() / "missing.bin").string();
    // The missing path stands between two good ones, so the third line proves that the batch went
    // on after the error.
    const run_result r = otptool({"check", sample_image("good_module").string(), missing, sample_image("good_module").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + missing + ": cannot open: no such file"});
    const std::vector<std::string> lines = r.out_lines();
    EXPECT_EQ(lines, (std::vector<std::string>{sample_image("good_module").string() + ": ok 0x00",
                                               missing + ": unreadable: no such file",
                                               sample_image("good_module").string() + ": ok 0x00",
                                               "3 images: 2 ok, 0 failed, 0 refused, 1 unreadable"}));
}

TEST(Check, ImagesCanComeFromAList) {
    const temp_dir scratch;
    const auto list = scratch.path() / "list.txt";
    // The empty line between the two paths is skipped and not counted. Images named on the command
    // line come before those from the list.
    write_text(list, sample_image("typical_run").string() + "\n\n" + sample_image("good_module").string() + "\n");
    const run_result r = otptool({"check", sample_image("good_module").string(), "--files-from", list.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out_lines(), (std::vector<std::string>{sample_image("good_module").string() + ": ok 0x00",
                                                       sample_image("typical_run").string() + ": fail 0x08 autofocus",
                                                       sample_image("good_module").string() + ": ok 0x00",
                                                       "3 images: 2 ok, 1 failed, 0 refused, 0 unreadable"}));
    const std::string missing = (scratch.path() / "missing.txt").string();
    // A list that cannot be opened is an error with status 2, in the same words as for an image.
    const run_result no_list = otptool({"check", "--files-from", missing});
    EXPECT_EQ(no_list.status, 2);
    EXPECT_EQ(no_list.err_lines(), std::vector<std::string>{"otptool: " + missing + ": cannot open: no such file"});
}

TEST(Check, AnEmptyFileGetsNoStatusFromTheDriver) {
    const temp_dir scratch;
    const auto empty = scratch.path() / "empty.bin";
    write_bytes(empty, {});
    const run_result r = otptool({"check", empty.string()});
    EXPECT_EQ(r.status, 1);
    // With no status to show, a dash takes the place of the hexadecimal value and no sections are
    // named. The file was readable, so it counts as failed, with exit status 1 and not 2.
    EXPECT_EQ(r.out_lines().at(0), empty.string() + ": fail - no status published (short: 0 of 4954 bytes)");
}

}  // namespace
}  // namespace tavik::test
