// SPDX-License-Identifier: Apache-2.0
// Whole decoding runs as the host makes them: load, entry point, decode,
// item report. The good module's log is compared byte for byte with the
// checked-in good_module.log, each line's source line number written "#"
// (every line must carry one, but where a call sits in the source is not part
// of what the driver logs); then the properties, the items and the file.
//
// good_module.log changes only when what the driver logs changes. After such a
// change, rewrite it from the driver and review the difference:
//   TAVIK_REWRITE_GOLDEN_LOG=1 build/host/tests/runs/decoding_run_test --gtest_filter='DecodingRun.*'
//   git diff tests/runs/good_module.log
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "driver_log.h"
#include "export_files.h"

namespace tavik::test {
namespace {

using otpimage::image;
using properties = std::vector<std::pair<std::string, std::string>>;

const char kGoldenLog[] = TAVIK_GOLDEN_LOG;

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The captured log as good_module.log holds it.
std::string masked_log() {
    std::string out;
    for (const log_line& line : captured().log) out += masked(line);
    return out;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The golden log as the driver's log calls: a line of its own per call, and
// the empty line after the export's count belongs to the count's call.
std::vector<entry> golden_entries() {
    std::vector<std::string> calls;
    for (const std::string& line : split_lines(read_file(kGoldenLog))) {
        if (line.empty() && !calls.empty()) calls.back() += "\n";
        else calls.push_back(line + "\n");
    }
    std::vector<entry> out;
    for (const std::string& call : calls) out.push_back(parse_masked(call));
    return out;
}

TEST(DecodingRun, GoodModuleLogsTheGoldenLogPublishesOkAndReportsEverySection) {
    const image img = otpimage::good_module();
    driver drv;  // loads the library and calls the entry point
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());
    drv.report(ctrl.get());
    logged_lines();  // every call with the driver's priority, tag and prefix

    const std::string log = masked_log();
    if (std::getenv("TAVIK_REWRITE_GOLDEN_LOG") != nullptr) {
        std::ofstream(kGoldenLog, std::ios::binary) << log;
        GTEST_SKIP() << "rewrote " << kGoldenLog << ": review the difference";
    }
    const std::vector<std::string> actual = split_lines(log), expected = split_lines(read_file(kGoldenLog));
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
        ASSERT_EQ(actual[i], expected[i]) << "line " << i + 1 << " of " << kGoldenLog;
    EXPECT_EQ(actual.size(), expected.size()) << "lines in the run and in " << kGoldenLog;
    EXPECT_EQ(captured().texts().size(), golden_entries().size()) << "log calls";

    EXPECT_EQ(captured().properties,
              (properties{{"persist.camera.otp.vendor", "Tavik"}, {"persist.camera.otp.main.status", "ok"}}));
    EXPECT_EQ(std::vector<uint32_t>(std::begin(ctrl->items), std::end(ctrl->items)),
              (std::vector<uint32_t>{0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(file_bytes(drv.export_file()), blob(img));
}

// The good module with an empty autofocus section: the golden run with the
// autofocus step's two lines in place of its part, the failure line before
// the item report, and is_afc 0.
TEST(DecodingRun, AutofocusEmptyChangesOnlyItsStepTheStatusAndTheReport) {
    image img = otpimage::good_module();
    img[otp::section(otp::section_id::autofocus).flag] = 0;
    driver drv;
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());
    drv.report(ctrl.get());

    std::vector<entry> expected = golden_entries();
    const auto af = std::find_if(expected.begin(), expected.end(),
                                 [](const entry& e) { return e.function == fn::autofocus; });
    ASSERT_NE(af, expected.end());
    const auto af_end = af + static_cast<std::ptrdiff_t>(part_of(expected, fn::autofocus).size());
    const auto at = expected.erase(af, af_end);
    expected.insert(at, {full(fn::autofocus, "Enter\n"), full(fn::autofocus, "AF : empty\n")});
    ASSERT_EQ(expected.back().function, fn::items);
    expected.back() = full(fn::sequence, "failed. OTP ERROR. 0x8\n");
    expected.push_back(full(fn::items, "is_wbc:1,is_afc:0,is_lsc:1,is_dpc:0,is_insensor:0,  is_ois:0\n"));
    expect_lines(logged_lines(), expected);

    EXPECT_EQ(captured().properties, (properties{{"persist.camera.otp.vendor", "Tavik"},
                                                 {"persist.camera.otp.main.status", "fail"},
                                                 {"persist.camera.otp.main.status.value", "8"}}));
    EXPECT_EQ(std::vector<uint32_t>(std::begin(ctrl->items), std::end(ctrl->items)),
              (std::vector<uint32_t>{0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(file_bytes(drv.export_file()), blob(img));
}

}  // namespace
}  // namespace tavik::test
