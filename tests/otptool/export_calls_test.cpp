// SPDX-License-Identifier: Apache-2.0
// What decode says of the arcsoft export comes from the driver's file calls
// as the process saw them (the open's result, the bytes its writes took),
// never from its log: each way the export can go, in the document, in the
// text and, for a failure, as a warning on standard error.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver_harness.h"
#include "otp_image_builder.h"
#include "otptool_runner.h"

namespace tavik::test {
namespace {

// A directory under `base` whose export path (DIR/arcsoft_otp.bin) is
// `length` characters long.
std::filesystem::path directory_for_path_length(const std::filesystem::path& base, std::size_t length) {
    std::filesystem::path dir = base;
    const std::size_t file = std::string("/arcsoft_otp.bin").size();
    while (dir.string().size() + file < length) {
        const std::size_t room = length - file - dir.string().size() - 1;  // less the '/'
        dir /= std::string(std::min<std::size_t>(room, 200), 'd');
    }
    std::filesystem::create_directories(dir);
    return dir;
}

struct export_case {
    const char* name;
    const char* sample;
    json expected;           // members of the document's "arcsoft"
    std::string text_line;   // the line after "Arcsoft export", PATH for the export file
    bool warned;
};

const export_case kExports[] = {
    {"written", "good_module",
     {{"verdict", "ok"}, {"open_called", true}, {"open_error", nullptr}, {"written_bytes", 2048}, {"open_failed", false},
      {"file_size", 2048}},
     "  PATH: 2048 bytes written", false},
    {"longer_file_keeps_its_tail", "good_module",
     {{"open_called", true}, {"written_bytes", 2048}, {"open_failed", false}, {"file_size", 5000}},
     "  PATH: 2048 bytes written", false},
    {"directory_at_the_path", "good_module",
     {{"verdict", "ok"}, {"open_called", true}, {"open_error", "Is a directory"}, {"written_bytes", nullptr},
      {"open_failed", true}},
     "  PATH: the driver could not open the file (Is a directory)", true},
    {"path_too_long", "good_module",
     {{"verdict", "ok"}, {"open_called", false}, {"open_error", nullptr}, {"written_bytes", nullptr},
      {"open_failed", true}, {"file_size", nullptr}},
     "  PATH: the driver could not open the file (it made no open call: the path did not fit)", true},
    {"path_of_254_characters", "good_module",
     {{"open_called", true}, {"written_bytes", 2048}, {"open_failed", false}, {"file_size", 2048}},
     "  PATH: 2048 bytes written", false},
    {"section_rejected", "blank_eeprom",
     {{"verdict", "empty"}, {"open_called", false}, {"written_bytes", nullptr}, {"open_failed", false},
      {"file_size", nullptr}},
     "  not exported (section empty)", false},
};

class ExportCalls : public ::testing::TestWithParam<export_case> {};

TEST_P(ExportCalls, AreShownAsTheDriversCallsWent) {
    const temp_dir scratch;
    const export_case& c = GetParam();
    const std::string name = c.name;
    std::filesystem::path dir = scratch.path();
    // The driver's path buffer holds 254 characters and the terminator.
    if (name == "path_too_long") dir = directory_for_path_length(scratch.path(), 255);
    if (name == "path_of_254_characters") dir = directory_for_path_length(scratch.path(), 254);
    const std::filesystem::path file = dir / "arcsoft_otp.bin";
    if (name == "longer_file_keeps_its_tail") write_bytes(file, std::vector<uint8_t>(5000, 0x11));
    if (name == "directory_at_the_path") std::filesystem::create_directory(file);

    const std::string image = sample_image(c.sample).string();
    const run_result as_json = otptool({"decode", "--json", "--export-dir", dir.string(), image});
    ASSERT_LE(as_json.status, 1) << as_json.err;
    const json arcsoft = json::parse(as_json.out)["arcsoft"];
    for (const auto& [member, value] : c.expected.items()) EXPECT_EQ(arcsoft[member], value) << member;
    EXPECT_EQ(arcsoft["path"], (dir.string() + "/arcsoft_otp.bin"));

    const run_result as_text = otptool({"decode", "--export-dir", dir.string(), image});
    const std::vector<std::string> lines = as_text.out_lines();
    const auto heading = std::find(lines.begin(), lines.end(), "Arcsoft export");
    ASSERT_NE(heading, lines.end()) << as_text.out;
    std::string expected_line = c.text_line;
    if (const std::size_t at = expected_line.find("PATH"); at != std::string::npos)
        expected_line.replace(at, 4, dir.string() + "/arcsoft_otp.bin");
    EXPECT_EQ(*(heading + 1), expected_line);
    const std::string warning = "warning: " + dir.string() + "/arcsoft_otp.bin: the driver could not open the export file (";
    const bool warned = as_text.err.find(warning) != std::string::npos;
    EXPECT_EQ(warned, c.warned) << as_text.err;
    if (name == "path_too_long") EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing created";
}

INSTANTIATE_TEST_SUITE_P(Decode, ExportCalls, ::testing::ValuesIn(kExports),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExportCalls, TheLogSaysTheSameAsTheCalls) {
    // The log is shown as the driver wrote it; the document's numbers are
    // the calls'. Both must tell one story for the good module.
    const run_result r = otptool({"decode", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    bool logged = false;
    for (const json& line : doc["log"]) logged = logged || line["text"].get<std::string>().ends_with(": written number of bytes 2048\n\n");
    EXPECT_TRUE(logged);
    EXPECT_EQ(doc["arcsoft"]["written_bytes"], 2048);
}

}  // namespace
}  // namespace tavik::test
