// SPDX-License-Identifier: Apache-2.0
// The sample descriptions, built by otptool and decoded through the driver:
// the decode agrees with what each description asks for.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>

#include "driver_harness.h"
#include "otp_image_builder.h"
#include "otptool_runner.h"

namespace tavik::test {
namespace {

// Builds each sample description with otptool, decodes the image and compares the JSON with
// expectations from three sources: the kSamples table, the description itself and the reference
// module. SampleTest runs its checks once for each row of the table, sharing build_and_decode.
// decoded_place links a description field to its spot in the decode, and flat evens out the
// different nesting of the two. The plain tests after it pin exact driver numbers, the faults
// shown by the bad samples, the text output and the treatment of images cut short.
struct sample_case {
    const char* name;
    uint32_t otp_status;
    std::array<const char*, 6> verdicts;  // in image order, module_info to arcsoft
    std::array<uint32_t, 6> items;        // the item report
};

// A section verdict and the status are separate matters: wb_beyond_limit has six accepted sections
// and still a nonzero status, because its limit bit belongs to no section verdict. In typical_run
// the empty autofocus section also clears item 1, and in lsc_bad_checksum the rejected mesh clears
// item 3.
const sample_case kSamples[] = {
    {"good_module", 0, {"ok", "ok", "ok", "ok", "ok", "ok"}, {0, 1, 1, 1, 0, 0}},
    {"typical_run", otp::OTP_ERR_AF, {"ok", "ok", "empty", "ok", "ok", "ok"}, {0, 0, 1, 1, 0, 0}},
    {"wb_beyond_limit", otp::OTP_ERR_AWB_LIMIT, {"ok", "ok", "ok", "ok", "ok", "ok"}, {0, 1, 1, 1, 0, 0}},
    {"lsc_bad_checksum", otp::OTP_ERR_LSC, {"ok", "ok", "ok", "invalid", "ok", "ok"}, {0, 1, 1, 0, 0, 0}},
    {"blank_eeprom",
     otp::OTP_ERR_MODULE_INFO | otp::OTP_ERR_AWB | otp::OTP_ERR_AF | otp::OTP_ERR_LSC | otp::OTP_ERR_PDAF |
         otp::OTP_ERR_ARCSOFT,
     {"empty", "empty", "empty", "empty", "empty", "empty"}, {0, 0, 0, 0, 0, 0}},
    {"truncated", otp::OTP_ERR_ARCSOFT, {"ok", "ok", "ok", "ok", "ok", "truncated"}, {0, 1, 1, 1, 0, 0}},
};

// Where the decode shows each value field of a description. Meshes, gain
// maps and PDCCC values come from the record the driver filled.
const std::map<std::string, std::string> kDecodedAt = {
    {"module_id", "/module_info/module_id"},
    {"module_year", "/module_info/year"},
    {"module_month", "/module_info/month"},
    {"module_day", "/module_info/day"},
    {"wb_rg", "/white_balance/words/wb_rg"},
    {"wb_bg", "/white_balance/words/wb_bg"},
    {"wb_grgb", "/white_balance/words/wb_grgb"},
    {"wb_golden_rg", "/white_balance/words/wb_golden_rg"},
    {"wb_golden_bg", "/white_balance/words/wb_golden_bg"},
    {"wb_golden_grgb", "/white_balance/words/wb_golden_grgb"},
    {"af_infinity", "/autofocus/as_read/infinity"},
    {"af_macro", "/autofocus/as_read/macro"},
    {"af_start_dac", "/autofocus/as_read/start_dac"},
    {"lsc_r_mesh", "/lens_shading/channels/r/mesh"},
    {"lsc_gr_mesh", "/lens_shading/channels/gr/mesh"},
    {"lsc_gb_mesh", "/lens_shading/channels/gb/mesh"},
    {"lsc_b_mesh", "/lens_shading/channels/b/mesh"},
    {"pdaf_version", "/pdaf/header/VersionNum"},
    {"pdaf_map_width", "/pdaf/header/MapWidth"},
    {"pdaf_map_height", "/pdaf/header/MapHeight"},
    {"pdaf_left_map", "/pdaf/left_map/map"},
    {"pdaf_right_map", "/pdaf/right_map/map"},
    {"pdaf_pdccc_q_format", "/pdaf/pdccc/q_format"},
    {"pdaf_pdccc_width", "/pdaf/pdccc/width"},
    {"pdaf_pdccc_height", "/pdaf/pdccc/height"},
    {"pdaf_pdccc_table", "/pdaf/pdccc/table"},
};

// Numbers of a value or of nested rows, in order.
std::vector<double> flat(const json& v) {
    // A single number becomes a list of one. Rows such as [[1, 2], [3, 4]] and a plain [1, 2, 3,
    // 4] come out equal, and reading all as double lets 1024 match 1024.0. Anything but a number
    // or an array of numbers makes get throw.
    if (!v.is_array()) return {v.get<double>()};
    std::vector<double> out;
    for (const json& e : v) {
        const std::vector<double> inner = flat(e);
        out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
}

std::size_t section_index(const std::string& name) {
    // The section's id serves as its row in the decode's "sections" array, so the two orders must
    // agree.
    for (const otp::section_layout& s : otp::kSections)
        if (name == s.name) return static_cast<std::size_t>(s.id);
    // ADD_FAILURE records the failure but does not leave the function; the 0 only provides a valid
    // row.
    ADD_FAILURE() << "no section " << name;
    return 0;
}

// The decode's place for a field of the description; empty for a value the
// driver did not decode (its section was not accepted).
std::string decoded_place(const std::string& section, const std::string& field, const json& doc) {
    const std::string row = "/sections/" + std::to_string(section_index(section));
    // Flags and checksums are found by suffix, before the map is consulted, since they are shown
    // in the section's row: lsc_checksum of lens_shading, row 3, gives
    // /sections/3/stored_checksum.
    if (field.ends_with("_flag")) return row + "/flag";
    if (field.ends_with("_checksum")) return row + "/stored_checksum";
    const auto place = kDecodedAt.find(field);
    // A field without an entry, such as arcsoft_blob, is skipped by the caller rather than failed;
    // the export test covers the blob.
    if (place == kDecodedAt.end()) return "";
    const json::json_pointer pointer(place->second);
    // contains returns false for a path that is absent, so at is only reached for one that exists.
    return doc.contains(pointer) && !doc.at(pointer).is_null() ? place->second : "";
}

class SampleTest : public ::testing::TestWithParam<sample_case> {
protected:
    // scratch must be declared first: members are initialised in order, and the two paths below
    // are built from it.
    temp_dir scratch;
    std::filesystem::path image = scratch.path() / "image.bin";
    std::filesystem::path exports = scratch.path() / "export";

    json build_and_decode(run_result* decode_run = nullptr) {
        const run_result built = otptool({"build", sample_description(GetParam().name).string(), "-o", image.string()});
        EXPECT_EQ(built.status, 0) << built.err;
        std::filesystem::create_directory(exports);
        const run_result decoded = otptool({"decode", "--json", "--export-dir", exports.string(), image.string()});
        // Decode exits with 0 for the faulty samples too; their faults appear in the document, not
        // in the exit status.
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        if (decode_run != nullptr) *decode_run = decoded;
        return json::parse(decoded.out);
    }
};

TEST_P(SampleTest, BuildMakesTheImageTheBuildSystemMade) {
    ASSERT_EQ(otptool({"build", sample_description(GetParam().name).string(), "-o", image.string()}).status, 0);
    // The fresh build is compared with the image made when the samples were built, so a change in
    // otptool's output shows up against stale samples as well.
    EXPECT_EQ(read_bytes(image), read_bytes(sample_image(GetParam().name)));
}

TEST_P(SampleTest, DecodeGivesTheExpectedOutcome) {
    const sample_case& c = GetParam();
    const json doc = build_and_decode();
    EXPECT_EQ(doc["otp_status"]["value"], c.otp_status);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(doc["sections"][i]["verdict"], c.verdicts[i]) << doc["sections"][i]["name"];
        // The section's bit is set for any verdict but "ok", whether empty, invalid or truncated.
        EXPECT_EQ(doc["sections"][i]["status_bit_set"], std::string(c.verdicts[i]) != "ok") << doc["sections"][i]["name"];
    }
    EXPECT_EQ(doc["item_report"]["items"], json(c.items));

    json properties = json::array({{{"key", "persist.camera.otp.vendor"}, {"value", "Tavik"}}});
    // A nonzero status adds a third property with the value in decimal: typical_run gives "fail"
    // and then "8".
    properties.push_back({{"key", "persist.camera.otp.main.status"}, {"value", c.otp_status == 0 ? "ok" : "fail"}});
    if (c.otp_status != 0)
        properties.push_back({{"key", "persist.camera.otp.main.status.value"}, {"value", std::to_string(c.otp_status)}});
    EXPECT_EQ(doc["properties"], properties);
}

TEST_P(SampleTest, DecodeAgreesWithEveryFieldTheDescriptionGives) {
    const json description = read_json(sample_description(GetParam().name));
    const json doc = build_and_decode();
    // The length is optional in a description, so the size is checked only where one is given.
    if (description.contains("length")) {
        EXPECT_EQ(doc["image"]["size"], description["length"]);
    }
    for (const auto& [section, fields] : description.items()) {
        // Top-level entries that are not sections, such as the length, have no fields to compare.
        if (!fields.is_object()) continue;
        for (const auto& [field, value] : fields.items()) {
            const std::string place = decoded_place(section, field, doc);
            if (place.empty()) continue;
            EXPECT_EQ(flat(doc.at(json::json_pointer(place))), flat(value)) << section << "." << field << " at " << place;
        }
    }
}

TEST_P(SampleTest, AcceptedArcsoftSectionIsExportedUnchanged) {
    const json doc = build_and_decode();
    const std::vector<uint8_t> bytes = read_bytes(image);
    const std::filesystem::path file = exports / "arcsoft_otp.bin";
    // For a section that was not accepted, the absence of the file is the thing to check; the rest
    // needs a whole blob in the image.
    if (doc["arcsoft"]["verdict"] != "ok") {
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(doc["arcsoft"]["written_bytes"].is_null());
        return;
    }
    const auto blob = bytes.begin() + otp::field::arcsoft_blob;
    EXPECT_EQ(read_bytes(file), std::vector<uint8_t>(blob, blob + otp::field::arcsoft_blob_size));
    EXPECT_EQ(doc["arcsoft"]["written_bytes"], otp::field::arcsoft_blob_size);
    EXPECT_EQ(doc["arcsoft"]["path"], file.string());
    EXPECT_TRUE(doc["arcsoft"]["kept"]);
}

// The sample name becomes the end of the test name, and gtest allows only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Samples, SampleTest, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Samples, GoodModuleDescriptionIsTheReferenceModule) {
    const temp_dir scratch;
    const auto image = scratch.path() / "good.bin";
    ASSERT_EQ(otptool({"build", sample_description("good_module").string(), "-o", image.string()}).status, 0);
    // This ties the JSON sample to the reference image made in code, so tests may start from
    // either one.
    EXPECT_EQ(read_bytes(image), otpimage::good_module());
}

// Expected floats are given as bit patterns, so the comparison is exact and does not depend on how
// a decimal is rounded.
float float_of(uint32_t bits) { return std::bit_cast<float>(bits); }

TEST(Samples, GoodModuleShowsTheValuesTheDriverComputed) {
    const run_result r = otptool({"decode", "--json", sample_image("good_module").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    const json& af = doc["autofocus"];
    EXPECT_EQ(af["with_margin"], json({{"macro", 772}, {"infinity", 232}}));
    // ordered_json compares object members in order, so the keys here must stand in the order the
    // tool prints them.
    EXPECT_EQ(af["stored"], json({{"macro_dac", 772}, {"infinity_dac", 232}, {"starting_dac", 232}}));
    EXPECT_EQ(af["range_verdict"], "within");

    const json& wb = doc["white_balance"];
    // A word w stands for the ratio (w - 0.5) / 1023, so 566 gives 565.5 / 1023 = 0.552786.
    EXPECT_EQ(wb["record"]["r_over_g"].get<float>(), float_of(0x3F0D8361));    // word 566: 0.55278593
    EXPECT_EQ(wb["record"]["b_over_g"].get<float>(), float_of(0x3F1E4792));    // word 633: 0.61827958
    EXPECT_EQ(wb["record"]["gr_over_gb"].get<float>(), float_of(0x3F80301E));  // 1 / ratio of word 1022
    EXPECT_TRUE(wb["record"]["entries_equal"]);
    // The divisor 1023 cancels out, leaving 6 / 559.5, about 0.0107. The tolerance allows for
    // single-precision arithmetic on the tool's side.
    EXPECT_NEAR(wb["deviation"]["r_over_g"].get<double>(), (565.5 - 559.5) / 559.5, 1e-6);
    EXPECT_EQ(wb["limit_verdict"], "within");

    const json& lsc = doc["lens_shading"];
    EXPECT_EQ(lsc["mesh_size"], json({221, 221, 221, 221}));
    EXPECT_TRUE(lsc["tables_identical"]);
    EXPECT_EQ(lsc["channels"]["r"]["centre"], 1024.0);
    EXPECT_EQ(lsc["channels"]["r"]["corners"], json({{"top_left", 3072.0}, {"top_right", 3072.0},
                                                     {"bottom_left", 3072.0}, {"bottom_right", 3072.0}}));
    EXPECT_EQ(lsc["channels"]["r"]["min"], 1024.0);
    EXPECT_EQ(lsc["channels"]["r"]["max"], 3072.0);
    EXPECT_EQ(doc["pdaf"]["pdccc"]["table"][0], json({-140, -100, -60, -20, 20, 60, 100, 140}));
    EXPECT_EQ(doc["otp_status"]["bits"], json::array());
}

// A golden r/g word of 0 has a negative ratio. The deviation divides by its
// magnitude, as the driver's limit test does: the tool shows the driver's
// number, positive, not one of its own.
TEST(Decode, AGoldenWordOfZeroShowsTheDriversPositiveDeviation) {
    const temp_dir scratch;
    const auto description = scratch.path() / "golden0.json", image = scratch.path() / "golden0.bin";
    // Only one field is given. The rest comes out as in the good module: the measured ratio below
    // is still that of word 566, and no section is rejected.
    write_text(description, R"({"white_balance": {"wb_golden_rg": 0}})");
    ASSERT_EQ(otptool({"build", description.string(), "-o", image.string()}).status, 0);
    const run_result r = otptool({"decode", "--json", image.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    // With the common divisor removed, the expected deviation is (565.5 + 0.5) / 0.5 = 1132.
    const json& wb = doc["white_balance"];
    EXPECT_EQ(wb["golden"]["r_over_g"].get<float>(), float_of(0xBA002008));  // (0 - 0.5) / 1023
    // |0.55278593 + 0.00048875855| / 0.00048875855, in single precision
    EXPECT_EQ(wb["deviation"]["r_over_g"].get<float>(), 1132.0f);
    EXPECT_EQ(wb["limit_verdict"], "beyond");
    EXPECT_EQ(doc["otp_status"]["value"], otp::OTP_ERR_AWB_LIMIT);
}

TEST(Samples, FaultySamplesShowTheirFault) {
    // These images come ready-made from the build, so this test needs no scratch directory.
    const auto decode = [](const std::string& name) {
        const run_result r = otptool({"decode", "--json", sample_image(name).string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    };
    // The section is copied out of the temporary document; a reference to it would dangle after
    // this statement.
    const json wb = decode("wb_beyond_limit")["white_balance"];
    EXPECT_EQ(wb["is_wbc"], 1);
    EXPECT_EQ(wb["limit_verdict"], "beyond");
    EXPECT_GT(wb["deviation"]["r_over_g"].get<double>(), 0.15);

    const json lsc = decode("lsc_bad_checksum");
    // Both checksums are reported, so a reader can see the mismatch that rejected the section,
    // while its decoded channels are left out.
    EXPECT_EQ(lsc["sections"][3]["stored_checksum"], 0x1234);
    EXPECT_NE(lsc["sections"][3]["computed_checksum"], 0x1234);
    EXPECT_FALSE(lsc["lens_shading"].contains("channels"));
    EXPECT_EQ(lsc["otp_status"]["bits"], json({{{"bit", "0x40"}, {"name", "OTP_ERR_LSC"}, {"label", "lens_shading"}}}));

    const json blank = decode("blank_eeprom");
    // Every byte of a blank image is 0xFF, so each flag reads 255 and each checksum 0xFFFF.
    for (const json& s : blank["sections"]) {
        EXPECT_EQ(s["flag"], 255) << s["name"];
        EXPECT_EQ(s["stored_checksum"], 0xFFFF) << s["name"];
    }

    const json truncated = decode("truncated");
    EXPECT_TRUE(truncated["image"]["short"]);
    // The checksum lies beyond the end of the image, so it is shown as null rather than as a
    // made-up number.
    EXPECT_TRUE(truncated["sections"][5]["stored_checksum"].is_null());
    EXPECT_EQ(truncated["arcsoft"]["verdict"], "truncated");
}

TEST(Decode, WithoutAnImageDecodesTheBundledGoodSample) {
    const run_result r = otptool({"decode"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The path is matched as well as the size, which proves which image was taken when none was
    // named.
    EXPECT_NE(r.out.find("Image " + sample_image("good_module").string() + ", 4954 bytes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("otp_status 0x00: ok"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("E/mm-camera("), std::string::npos) << "the log is shown only with --log";
}

TEST(Decode, TextNamesTheSetBitsAndLogShowsTheDriversLines) {
    const run_result r = otptool({"decode", "--log", sample_image("typical_run").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("otp_status 0x08: OTP_ERR_AF (autofocus)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Autofocus: not decoded (section empty)"), std::string::npos) << r.out;
    // The log line is matched in two pieces, so whatever stands between the parentheses is left
    // unchecked.
    const std::string brief = "E/mm-camera(" ;
    EXPECT_NE(r.out.find(brief), std::string::npos);
    EXPECT_NE(r.out.find("): <SENSOR><ERROR> tavik_s5k2l9_ostrel_eeprom_format_afdata: "), std::string::npos);
    EXPECT_NE(r.out.find("AF : empty\n"), std::string::npos);
    // The driver's line prints the status without padding, 0x8, where the tool's own summary above
    // has 0x08.
    EXPECT_NE(r.out.find("failed. OTP ERROR. 0x8\n"), std::string::npos);
}

// The table's sizes probe where a verdict turns. The lens-shading checksum ends at offset 1875, so
// 1875 bytes miss it and 1876 include it. The status adds one bit per truncated section: 0xE8 is
// 0x08 + 0x20 + 0x40 + 0x80.
struct cut_case {
    std::size_t size;
    std::array<const char*, 6> verdicts;
    uint32_t otp_status;
};

// A section is decoded only when its last byte, the checksum's low byte, is
// in the image.
const cut_case kCuts[] = {
    {100, {"ok", "ok", "truncated", "truncated", "truncated", "truncated"}, 0xE8},
    {1875, {"ok", "ok", "ok", "truncated", "truncated", "truncated"}, 0xE0},
    {1876, {"ok", "ok", "ok", "ok", "truncated", "truncated"}, 0xA0},
    {4953, {"ok", "ok", "ok", "ok", "ok", "truncated"}, 0x80},
};

TEST(Decode, ShortImagesAreDecodedWithAWarning) {
    const temp_dir scratch;
    const auto image = scratch.path() / "short.bin";
    for (const cut_case& c : kCuts) {
        std::vector<uint8_t> bytes = otpimage::good_module();
        // Each round starts from a whole good module, so the cut is the only thing that can fail a
        // section.
        bytes.resize(c.size);
        write_bytes(image, bytes);
        const run_result r = otptool({"decode", "--json", image.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        // Comparing all lines of standard error also proves that this warning is the only one, and
        // that it stays out of the JSON on standard output.
        EXPECT_EQ(r.err_lines(), std::vector<std::string>{"warning: " + image.string() + ": " + std::to_string(c.size) +
                                                          " bytes, shorter than the 4954-byte OTP image; "
                                                          "decoded as the driver decodes a short buffer"});
        const json doc = json::parse(r.out);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(doc["sections"][i]["verdict"], c.verdicts[i]) << c.size << " bytes, " << doc["sections"][i]["name"];
        EXPECT_EQ(doc["otp_status"]["value"], c.otp_status) << c.size << " bytes";
    }
}

}  // namespace
}  // namespace tavik::test
