// SPDX-License-Identifier: Apache-2.0
// Bad input: one line naming the file (and the field), exit status 2, and no
// output written, not even part of one.
#include <gtest/gtest.h>
#include <unistd.h>

#include "driver_harness.h"
#include "otp_image_builder.h"
#include "otptool_runner.h"

namespace tavik::test {
namespace {

// The separator goes before each value but the first, so no comma trails and a count of 0 gives
// "[]". numbers(220, 1024) is well-formed JSON one value short of the 221 a mesh takes, which
// leaves its length as the only thing to refuse.
std::string numbers(std::size_t count, int value) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += (i ? ", " : "") + std::to_string(value);
    return text + "]";
}

// The array has the 221 values a mesh needs, so the length check passes and the value at index
// `at` is what gets refused. mesh_with(5, 70000) has to be reported as lsc_gr_mesh[5], counted
// from 0. An `at` of 221 or more would leave every point at 1024.
std::string mesh_with(std::size_t at, int value) {
    std::string text = "[";
    for (std::size_t i = 0; i < 221; ++i) text += (i ? ", " : "") + std::to_string(i == at ? value : 1024);
    return text + "]";
}

// The name is also the test's name in gtest, so it has to be unique and made of letters, digits
// and underscores.
struct description_case {
    const char* name;
    std::string text;
    std::string message;  // after "otptool: <file>: "
};

// The numbers in the messages follow from the texts. The malformed text is 32 characters long and
// lacks its last brace, hence column 33. The blob with a bad digit is 4095 zeros and a "g": 4096
// characters, the right length for 2048 bytes, so the digit check is reached and names index 4095.
// "000000" is three bytes where two are allowed, and 4955 is one more than the image's 4954 bytes.
// A change to a text has to be carried into its message.
const description_case kDescriptions[] = {
    {"malformed_json", R"({"module_info": {"module_id": 1})", "malformed JSON: parse error at line 1, column 33"},
    {"top_level_not_an_object", "[1, 2]", "(top level): expected an object of sections"},
    {"unknown_section", R"({"modul_info": {}})", "modul_info: unknown field"},
    {"unknown_field", R"({"white_balance": {"wb_rgg": 566}})", "white_balance.wb_rgg: unknown field"},
    {"section_not_an_object", R"({"pdaf": 3})", "pdaf: expected an object of fields, got 3"},
    {"text_for_a_number", R"({"autofocus": {"af_macro": "700"}})",
     "autofocus.af_macro: expected an integer from -32768 to 32767, got \"700\""},
    {"fraction_for_a_number", R"({"autofocus": {"af_macro": 1.5}})",
     "autofocus.af_macro: expected an integer from -32768 to 32767, got 1.5"},
    {"byte_above_255", R"({"module_info": {"module_id": 256}})", "module_info.module_id: 256 is out of range 0 to 255"},
    {"flag_below_0", R"({"lens_shading": {"lsc_flag": -1}})", "lens_shading.lsc_flag: -1 is out of range 0 to 255"},
    {"word_above_65535", R"({"white_balance": {"wb_checksum": 65536}})",
     "white_balance.wb_checksum: 65536 is out of range 0 to 65535"},
    {"signed_word_above_32767", R"({"autofocus": {"af_infinity": 32768}})",
     "autofocus.af_infinity: 32768 is out of range -32768 to 32767"},
    {"mesh_with_220_points", R"({"lens_shading": {"lsc_r_mesh": )" + numbers(220, 1024) + "}}",
     "lens_shading.lsc_r_mesh: 220 values, expected 221"},
    {"mesh_point_out_of_range", R"({"lens_shading": {"lsc_gr_mesh": )" + mesh_with(5, 70000) + "}}",
     "lens_shading.lsc_gr_mesh[5]: 70000 is out of range 0 to 65535"},
    {"map_not_an_array", R"({"pdaf": {"pdaf_left_map": 512}})",
     "pdaf.pdaf_left_map: expected an array of 221 integers, got 512"},
    {"blob_too_short", R"({"arcsoft": {"arcsoft_blob": "00ff"}})",
     "arcsoft.arcsoft_blob: expected 2048 bytes as hexadecimal text, got 4 characters"},
    {"blob_not_hexadecimal", R"({"arcsoft": {"arcsoft_blob": ")" + std::string(4095, '0') + "g\"}}",
     "arcsoft.arcsoft_blob: character 4095 is not a hexadecimal digit"},
    {"uninterpreted_offset_of_a_field", R"({"module_info": {"uninterpreted": {"8": "00"}}})",
     "module_info.uninterpreted.8: not the offset of an uninterpreted byte of this section"},
    {"uninterpreted_run_too_long", R"({"autofocus": {"uninterpreted": {"83": "000000"}}})",
     "autofocus.uninterpreted.83: expected at most 2 bytes as hexadecimal text, got 6 characters"},
    {"length_beyond_the_image", R"({"length": 4955})", "length: 4955 is out of range 0 to 4954"},
};

class BadDescription : public ::testing::TestWithParam<description_case> {};

TEST_P(BadDescription, IsRefusedWithOneLineAndNoImage) {
    const temp_dir scratch;
    const auto description = scratch.path() / "desc.json", image = scratch.path() / "image.bin";
    write_text(description, GetParam().text);
    const run_result r = otptool({"build", description.string(), "-o", image.string()});
    EXPECT_EQ(r.status, 2);
    // An assertion that ends the test, because the first line is indexed below and there may be
    // none.
    ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
    const std::string expected = "otptool: " + description.string() + ": " + GetParam().message;
    EXPECT_EQ(r.err_lines()[0].substr(0, expected.size()), expected);
    EXPECT_EQ(r.out, "");
    // Listing the whole directory catches a temporary file under any name as well as image.bin
    // itself.
    EXPECT_EQ(directory_names(scratch.path()), std::vector<std::string>{"desc.json"});
}

INSTANTIATE_TEST_SUITE_P(Build, BadDescription, ::testing::ValuesIn(kDescriptions),
                         [](const auto& info) { return std::string(info.param.name); });

// Two ways for the write to fail after a good description: the target is a directory, so the
// finished file cannot take its place, and the target's parent does not exist. Both exit with 2
// and one line that names the target as it was given.
TEST(Build, AFailedWriteLeavesTheOldImageAndNoTemporaryFile) {
    const temp_dir scratch;
    const auto description = scratch.path() / "desc.json", target = scratch.path() / "image";
    write_text(description, "{}");
    std::filesystem::create_directory(target);  // the rename over it fails
    const run_result r = otptool({"build", description.string(), "-o", target.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + target.string() + ": cannot write: is a directory"});
    // The description and the directory made above are the only names left, so the temporary file
    // was cleaned up after the failure.
    EXPECT_EQ(directory_names(scratch.path()), (std::vector<std::string>{"desc.json", "image"}));
    EXPECT_TRUE(std::filesystem::is_empty(target));

    // The message has to name the missing parent as well as the output path: ".../no/image.bin" is
    // reported with "no such directory: .../no".
    const auto missing_dir = scratch.path() / "no" / "image.bin";
    const run_result nowhere = otptool({"build", description.string(), "-o", missing_dir.string()});
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_EQ(nowhere.err_lines(), std::vector<std::string>{"otptool: " + missing_dir.string() + ": cannot write: no such directory: " +
                                                           (scratch.path() / "no").string()});
}

TEST(Build, AGoodBuildReplacesTheOldImageWhole) {
    const temp_dir scratch;
    const auto description = scratch.path() / "desc.json", image = scratch.path() / "image.bin";
    write_text(description, R"({"autofocus": {"af_flag": 0}})");
    // Longer than an image on purpose. A build that wrote over the old file without cutting it
    // would leave 9000 - 4954 = 4046 bytes of 0xAA at the end, and the comparison below would
    // fail.
    write_bytes(image, std::vector<uint8_t>(9000, 0xAA));
    ASSERT_EQ(otptool({"build", description.string(), "-o", image.string()}).status, 0);
    // Fields the description leaves out take the good module's values, so the expected image
    // differs from it in the autofocus flag byte alone; the stored checksums have to stay as they
    // are.
    std::vector<uint8_t> expected = otpimage::good_module();
    expected[otp::section(otp::section_id::autofocus).flag] = 0;
    EXPECT_EQ(read_bytes(image), expected);
    EXPECT_EQ(directory_names(scratch.path()), (std::vector<std::string>{"desc.json", "image.bin"}));
}

struct image_case {
    const char* name;
    std::string message;  // after "otptool: <file>: "
};

// The names are also the keys image_for() goes by, so a row added here needs a branch there.
const image_case kImages[] = {
    {"missing", "cannot open: no such file"},
    {"directory", "is a directory"},
    {"unreadable", "cannot read: Input/output error"},
    {"longer_than_an_image", "4955 bytes, longer than the 4954-byte image (--allow-long decodes it anyway)"},
};

// The file for each case; "unreadable" opens but fails to read.
std::string image_for(const std::string& name, const std::filesystem::path& dir) {
    if (name == "missing") return (dir / "missing.bin").string();
    if (name == "directory") return dir.string();
    if (name == "unreadable") return "/proc/self/mem";
    // Any name not handled above ends up here, as a file of kImageSize + 1 = 4955 zero bytes: the
    // shortest that is too long.
    const auto path = dir / "long.bin";
    write_bytes(path, std::vector<uint8_t>(otp::kImageSize + 1, 0));
    return path.string();
}

class BadImage : public ::testing::TestWithParam<image_case> {};

TEST_P(BadImage, IsRefusedByEveryCommandWithOneLine) {
    // Exports get a directory of their own, so that it can be checked for emptiness at the end
    // whatever image_for() puts in the scratch directory.
    const temp_dir scratch, exports;
    const std::string file = image_for(GetParam().name, scratch.path());
    std::vector<std::vector<std::string>> commands = {
        {"decode", "--export-dir", exports.path().string(), file},
        {"decode", "--json", file},
        {"dump", file},
    };
    // check takes the images in a directory given (directory_images_test.py).
    if (std::string(GetParam().name) != "directory") commands.push_back({"check", file});
    for (const std::vector<std::string>& args : commands) {
        const run_result r = otptool(args);
        EXPECT_EQ(r.status, 2) << args[0];
        // Compared whole, unlike the descriptions: every command must give the same line for the
        // same file, with nothing before or after it.
        EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + file + ": " + GetParam().message}) << args[0];
    }
    EXPECT_TRUE(std::filesystem::is_empty(exports.path())) << "nothing exported for a refused image";
}

INSTANTIATE_TEST_SUITE_P(Images, BadImage, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Images, AnUnreadableFileIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
    const temp_dir scratch;
    const auto file = scratch.path() / "locked.bin";
    write_bytes(file, otpimage::good_module());
    // With no permission bits the open itself is refused. The test below covers the other failure,
    // where the open succeeds and the read does not, and the two messages differ in "cannot open"
    // and "cannot read".
    std::filesystem::permissions(file, std::filesystem::perms::none);
    const run_result r = otptool({"decode", file.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + file.string() + ": cannot open: permission denied"});
}

// Runs for root too: the file opens, and its first read fails (offset 0 of a
// process's own memory is never mapped).
TEST(Images, AFileThatCannotBeReadIsNamed) {
    const std::string file = "/proc/self/mem";
    for (const char* command : {"decode", "check"}) {
        const run_result r = otptool({command, file});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + file + ": cannot read: Input/output error"})
            << command;
    }
}

TEST(Images, AllowLongDecodesALongerImage) {
    const temp_dir scratch;
    const auto file = scratch.path() / "long.bin";
    std::vector<uint8_t> bytes = otpimage::good_module();
    // 4954 + 46 = 5000 bytes. The tail is filled with 0x5A rather than zeros, so it would show if
    // it were taken for image data.
    bytes.resize(otp::kImageSize + 46, 0x5A);
    write_bytes(file, bytes);
    const run_result r = otptool({"decode", "--json", "--allow-long", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    // The size reported is the file's, tail included, while the status stays 0 as for the good
    // module alone.
    EXPECT_EQ(doc["image"]["size"], otp::kImageSize + 46);
    EXPECT_EQ(doc["otp_status"]["value"], 0);
    EXPECT_EQ(otptool({"check", "--allow-long", file.string()}).status, 0);
}

TEST(Usage, ErrorsExitWithStatus2AndHelpWithAnExample) {
    // In order: no command, an unknown option, check without a file, and build without an output.
    EXPECT_EQ(otptool({}).status, 2);
    EXPECT_EQ(otptool({"decode", "--frobnicate"}).status, 2);
    EXPECT_EQ(otptool({"check"}).status, 2);
    EXPECT_EQ(otptool({"build", "x.json"}).status, 2);
    const temp_dir scratch;
    const std::string not_a_dir = (scratch.path() / "nowhere").string();
    // No image is named, and decode runs without one, so the directory is the one thing left to
    // refuse. Its path lies in a fresh scratch directory and therefore does not exist.
    const run_result r = otptool({"decode", "--export-dir", not_a_dir});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + not_a_dir + ": not a directory (--export-dir)"});
    for (const char* command : {"decode", "check", "dump", "build"}) {
        const run_result help = otptool({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        // Help is looked for on standard output, and the example must show the very command that
        // was asked about, such as "otptool dump" for dump.
        EXPECT_NE(help.out.find("Example:\n  otptool " + std::string(command)), std::string::npos) << help.out;
    }
}

}  // namespace
}  // namespace tavik::test
