// SPDX-License-Identifier: Apache-2.0
// Descriptions as a user edits them: checksums that follow the data
// ("auto"), warnings for the ones that do not, and descriptions that no
// file, however large or deep, can turn into a crash or an endless line.
#include <gtest/gtest.h>

#include "driver_harness.h"
#include "otp_image_builder.h"
#include "otptool_runner.h"

namespace tavik::test {
namespace {

// The six checksum fields of a dump, in image order.
json dumped_checksums(const json& d) {
    // d is const, so operator[] cannot insert a missing key, and nlohmann leaves that case
    // undefined: a dump has to hold all six fields, even that of a truncated image. The order here
    // is the order of the lists in kDumps, as the arrays are compared position by position.
    return json::array({d["module_info"]["module_info_checksum"], d["white_balance"]["wb_checksum"],
                        d["autofocus"]["af_checksum"], d["lens_shading"]["lsc_checksum"],
                        d["pdaf"]["pdaf_checksum"], d["arcsoft"]["arcsoft_checksum"]});
}

struct dump_case {
    const char* sample;
    json checksums;  // as dump writes them, module_info to arcsoft
};

// A braced list of plain strings and numbers becomes a JSON array; nlohmann makes an object only
// when every element is a pair that starts with a string. The expected values mix types on
// purpose: "auto" for a word that matches its data, a number for one that does not, such as 4660,
// which is 0x1234.
const dump_case kDumps[] = {
    {"good_module", {"auto", "auto", "auto", "auto", "auto", "auto"}},
    // The one damaged word is written as stored, so it rebuilds the same.
    {"lsc_bad_checksum", {"auto", "auto", "auto", 4660, "auto", "auto"}},
    // Every word 0xFFFF, none matching its data.
    {"blank_eeprom", {65535, 65535, 65535, 65535, 65535, 65535}},
    // The arcsoft section is cut off: its (zero-padded) word as a number.
    {"truncated", {"auto", "auto", "auto", "auto", "auto", 0}},
};

class DumpedChecksum : public ::testing::TestWithParam<dump_case> {};

// A round trip: dump the sample, compare its six checksum fields, then build the description
// again. It shows that neither "auto" nor a number loses anything, since the second image has to
// equal the first.
TEST_P(DumpedChecksum, IsAutoWhereItMatchesItsData) {
    const temp_dir scratch;
    const auto description = scratch.path() / "d.json", again = scratch.path() / "again.bin";
    const run_result dumped = otptool({"dump", sample_image(GetParam().sample).string(), "-o", description.string()});
    // Fatal, because the next step parses the file this run should have written.
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped_checksums(read_json(description)), GetParam().checksums);

    const run_result built = otptool({"build", description.string(), "-o", again.string()});
    EXPECT_EQ(built.status, 0) << built.err;
    // Comparing whole vectors compares their lengths too, so the truncated sample has to come back
    // just as short, not padded to the full image size.
    EXPECT_EQ(read_bytes(again), read_bytes(sample_image(GetParam().sample)));
}

// The sample name becomes the test's suffix, so each has to be unique and made of letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Samples, DumpedChecksum, ::testing::ValuesIn(kDumps),
                         [](const auto& info) { return std::string(info.param.sample); });

class EditedDescription : public ::testing::Test {
protected:
    // Declared before the two paths because members are initialised in this order and both paths
    // are built from scratch.path().
    temp_dir scratch;
    const std::filesystem::path description = scratch.path() / "module.json", image = scratch.path() / "module.bin";

    // Runs decode on the image that the test has just built, so build has to come first. The check
    // is an EXPECT because ASSERT cannot be used in a function that returns a value. Status 0 is
    // expected even when a section is rejected: the test with the stale checksum calls this as
    // well.
    json decoded() {
        const run_result r = otptool({"decode", "--json", image.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    }
};

// dump, change af_macro, build: the checksum follows, the driver takes it.
TEST_F(EditedDescription, DumpEditBuildGivesAnImageTheDriverAccepts) {
    ASSERT_EQ(otptool({"dump", sample_image("good_module").string(), "-o", description.string()}).status, 0);
    json d = read_json(description);
    // Only the value changes. af_checksum stays "auto" as dumped, which makes build work out the
    // word anew: 436 (0x01b4) in place of the 486 (0x01e6) that fits the unedited section.
    d["autofocus"]["af_macro"] = 650;
    write_text(description, d.dump(2));

    const run_result built = otptool({"build", description.string(), "-o", image.string()});
    EXPECT_EQ(built.status, 0);
    EXPECT_EQ(built.err, "");
    EXPECT_EQ(otp::word_at(read_bytes(image).data(), 103), 0x01b4);
    const json doc = decoded();
    EXPECT_EQ(doc["autofocus"]["as_read"]["macro"], 650);
    EXPECT_EQ(doc["autofocus"]["verdict"], "ok");
    EXPECT_EQ(doc["otp_status"]["value"], 0);
}

// The old word kept by hand: built as given, with a warning naming both words.
TEST_F(EditedDescription, AnExplicitChecksumThatNoLongerMatchesWarns) {
    // Fields left out take the good module's values, so this differs from it in af_macro alone.
    // 486 is 0x01e6, the word that matched before the edit.
    write_text(description, R"({"autofocus": {"af_macro": 650, "af_checksum": 486}})");
    const run_result built = otptool({"build", description.string(), "-o", image.string()});
    EXPECT_EQ(built.status, 0);
    // The whole of standard error is compared, so a second warning or any other output would fail
    // the test too. The status above stays 0: a mismatch is reported but does not stop the build.
    EXPECT_EQ(built.err, "warning: " + description.string() +
                             ": autofocus: af_checksum 0x01e6 given, its data's checksum is 0x01b4: "
                             "the driver will reject this section\n");
    EXPECT_EQ(otp::word_at(read_bytes(image).data(), 103), 0x01e6);
    const json doc = decoded();
    EXPECT_EQ(doc["autofocus"]["verdict"], "invalid");
    // Every other section still holds the good module's data, whose status is 0, so 0x08 is what
    // the rejected autofocus section adds by itself.
    EXPECT_EQ(doc["otp_status"]["value"], 0x08);
}

TEST_F(EditedDescription, MatchingOrCutOffChecksumsDoNotWarn) {
    // Three ways to stay silent: a number equal to the computed word, a changed value with "auto",
    // and a wrong number that never reaches the image. In the last, length 4096 ends the file
    // before the arcsoft checksum of the 4954-byte image, so there is no stored word to warn
    // about.
    for (const char* text : {R"({"autofocus": {"af_checksum": 486}})",
                             R"({"autofocus": {"af_macro": 650, "af_checksum": "auto"}})",
                             R"({"arcsoft": {"arcsoft_checksum": 1}, "length": 4096})"}) {
        write_text(description, text);
        const run_result built = otptool({"build", description.string(), "-o", image.string()});
        EXPECT_EQ(built.status, 0) << text;
        EXPECT_EQ(built.err, "") << text;
    }
}

struct hostile_case {
    const char* name;
    std::string text;
    std::string message;  // the whole line after "otptool: <file>: "
};

// Every copy keeps its separator, so a list built this way ends in one and needs a last element:
// 300000 copies of "7, " plus the closing 7 make 300001 values.
std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Depth 2 gives [[]]. The round brackets select the constructor that takes a count and a
// character.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Some expected texts follow from counting. The root object is level 1, autofocus 2 and the
// af_macro array 3, so af_macro with fourteen [0] is level 17, the first one refused. 4294967379
// is 2^32 + 83, which would pass as offset 83 if cut to 32 bits. The 40 characters shown include
// an opening quote or bracket: a quote and 39 letters, or "[" and thirteen times "7, ". Column
// 1048587 is the 10 characters before the note's text, its 1048576 letters, and one more for the
// end of input.
const hostile_case kHostile[] = {
    // "auto" only in lowercase, and only for a checksum.
    {"auto_for_a_value", R"({"autofocus": {"af_macro": "auto"}})",
     "autofocus.af_macro: expected an integer from -32768 to 32767, got \"auto\""},
    {"auto_in_capitals", R"({"autofocus": {"af_checksum": "AUTO"}})",
     "autofocus.af_checksum: expected an integer from 0 to 65535 or \"auto\", got \"AUTO\""},
    {"checksum_of_the_wrong_type", R"({"pdaf": {"pdaf_checksum": [1]}})",
     "pdaf.pdaf_checksum: expected an integer from 0 to 65535 or \"auto\", got [1]"},
    // A key given twice: nlohmann would keep the last one silently.
    {"duplicate_field", R"({"autofocus": {"af_macro": 600, "af_macro": 650}})",
     "autofocus.af_macro: the key \"af_macro\" appears twice in this object"},
    {"duplicate_section", R"({"pdaf": {}, "arcsoft": {}, "pdaf": {}})",
     "pdaf: the key \"pdaf\" appears twice in this object"},
    {"duplicate_offset", R"({"autofocus": {"uninterpreted": {"83": "00", "83": "01"}}})",
     "autofocus.uninterpreted.83: the key \"83\" appears twice in this object"},
    // Offsets: plain decimal digits only.
    {"offset_with_a_sign", R"({"autofocus": {"uninterpreted": {"+83": "00"}}})",
     "autofocus.uninterpreted.\"+83\": an offset is written in plain decimal digits, such as \"83\""},
    {"offset_with_a_space", R"({"autofocus": {"uninterpreted": {" 83": "00"}}})",
     "autofocus.uninterpreted.\" 83\": an offset is written in plain decimal digits, such as \"83\""},
    {"offset_with_a_leading_zero", R"({"autofocus": {"uninterpreted": {"083": "00"}}})",
     "autofocus.uninterpreted.083: an offset is written in plain decimal digits, such as \"83\""},
    {"offset_in_hexadecimal", R"({"autofocus": {"uninterpreted": {"0x53": "00"}}})",
     "autofocus.uninterpreted.0x53: an offset is written in plain decimal digits, such as \"83\""},
    {"offset_empty", R"({"autofocus": {"uninterpreted": {"": "00"}}})",
     "autofocus.uninterpreted.\"\": an offset is written in plain decimal digits, such as \"83\""},
    {"offset_beyond_any_word", R"({"autofocus": {"uninterpreted": {"4294967379": "00"}}})",
     "autofocus.uninterpreted.4294967379: not the offset of an uninterpreted byte of this section"},
    // Nesting: stopped at 16 levels, before anything walks the value.
    {"nested_100000_deep", R"({"autofocus": {"af_macro": )" + nested_arrays(100000) + "}}",
     "autofocus.af_macro[0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nested deeper than 16 levels"},
    // Numbers beyond any range, and beyond any integer.
    {"number_1e400", R"({"autofocus": {"af_macro": 1e400}})", "autofocus.af_macro: the number 1e400 is beyond any range"},
    {"number_minus_1e400", R"({"lens_shading": {"lsc_r_mesh": [1024, -1e400]}})",
     "lens_shading.lsc_r_mesh[1]: the number -1e400 is beyond any range"},
    {"number_of_5000_digits", R"({"fill": 1)" + std::string(5000, '0') + "}",
     "fill: the number 1000000000000000000000000000000000000000... is beyond any range"},
    {"integer_beyond_64_bits", R"({"fill": 123456789012345678901234567890})",
     "fill: expected an integer from 0 to 255, got 1.2345678901234568e+29"},
    // Long values and keys are shown by their first 40 characters.
    {"string_of_a_mebibyte", R"({"autofocus": {"af_macro": ")" + std::string(1 << 20, 'x') + "\"}}",
     "autofocus.af_macro: expected an integer from -32768 to 32767, got \"" + std::string(39, 'x') + "..."},
    {"array_of_300000_values", R"({"pdaf": [)" + repeated("7, ", 300000) + "7]}",
     "pdaf: expected an object of fields, got [7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, ..."},
    {"key_of_a_mebibyte", "{\"" + std::string(1 << 20, 'k') + "\": 1}",
     "\"" + std::string(39, 'k') + "...: unknown field; a description has the sections module_info, white_balance, "
     "autofocus, lens_shading, pdaf, arcsoft and may give note, fill, length, trailing"},
    {"key_with_a_newline", "{\"autofocus\": {\"af_\\nmacro\": 1}}",
     "autofocus.\"af_\\u000amacro\": unknown field; this section has af_flag, af_infinity, af_macro, af_start_dac, "
     "af_checksum, uninterpreted"},
    {"unterminated_string_of_a_mebibyte", "{\"note\": \"" + std::string(1 << 20, 'n'),
     "malformed JSON: parse error at line 1, column 1048587: syntax error while parsing value - invalid string: "
     "missing closing quote; last read: '\"" + std::string(39, 'n') + "...' (in note)"},
};

class HostileDescription : public ::testing::TestWithParam<hostile_case> {};

// Each text goes through a real build run. The exact comparison of standard error is what proves
// the single short line: an extra line, or a value echoed at full length, would not match.
TEST_P(HostileDescription, IsRefusedWithOneShortLine) {
    const temp_dir scratch;
    const auto description = scratch.path() / "desc.json", image = scratch.path() / "image.bin";
    write_text(description, GetParam().text);
    const run_result r = otptool({"build", description.string(), "-o", image.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "otptool: " + description.string() + ": " + GetParam().message + "\n");
    EXPECT_EQ(r.out, "");
    // The description has to be the only name left, which rules out a partly written image as well
    // as a temporary file beside it.
    EXPECT_EQ(directory_names(scratch.path()), std::vector<std::string>{"desc.json"});
}

INSTANTIATE_TEST_SUITE_P(Build, HostileDescription, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik::test
