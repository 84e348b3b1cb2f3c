// SPDX-License-Identifier: Apache-2.0
// otptool against the known-answer images, through the built executable: the
// tool's description of each image is the checked-in one, field name by field
// name; building that description gives the image's bytes; and the deviations
// it prints are the single-precision ones.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

#include "known_answer.h"

namespace tavik::test {
namespace {

using json = nlohmann::json;

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string read_all(const std::filesystem::path& path) { return known::text(path); }

// otptool with these arguments, its standard output and error captured.
run_result otptool(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
    std::string command = quoted(OTPTOOL_PATH);
    for (const std::string& a : args) command += " " + quoted(a);
    const std::filesystem::path out = scratch / "stdout", err = scratch / "stderr";
    command += " </dev/null >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int raw = std::system(command.c_str());
    run_result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_all(out);
    r.err = read_all(err);
    return r;
}

uint32_t float_bits(const json& number) {
    const float f = number.get<float>();
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

class OtptoolKnownAnswer : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        name_ = GetParam();
        image_ = dir_.path() / (name_ + ".bin");
        const std::vector<uint8_t> bytes = known::image(name_);
        std::ofstream(image_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    }
    temp_dir dir_{"tavik-known-answer"};
    std::string name_;
    std::filesystem::path image_;
};

TEST_P(OtptoolKnownAnswer, DumpGivesTheCheckedInDescription) {
    const run_result r = otptool({"dump", image_.string()}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    json expected = json::parse(known::text(known::file(name_, ".json")));
    expected.erase("note");
    const json dumped = json::parse(r.out);
    for (const auto& [section, fields] : expected.items()) {
        ASSERT_TRUE(dumped.contains(section)) << section;
        for (const auto& [field, value] : fields.items())
            EXPECT_EQ(dumped[section].value(field, json()), value) << section << "." << field;
    }
    EXPECT_EQ(dumped, expected);
}

TEST_P(OtptoolKnownAnswer, BuildOfTheDescriptionGivesTheImagesBytes) {
    const std::filesystem::path built = dir_.path() / "built.bin";
    const run_result r = otptool({"build", known::file(name_, ".json").string(), "-o", built.string()}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = read_all(built);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), known::image(name_));
}

INSTANTIATE_TEST_SUITE_P(Images, OtptoolKnownAnswer, testing::ValuesIn(known::kImages),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// failing_sections holds module r/g word 248 against golden r/g word 560, more
// than 50 % off. Ratios 0.241935477 and 0.546920836 (single); their difference
// rounded to single, 0.304985344, divided by the golden ratio in single
// precision gives 0.557640731 (bits 0x3f0ec18b). The same steps in double,
// rounded to single once at the end, give 0.557640791 (0x3f0ec18c): the
// deviation otptool prints must be the first. b/g word 0xffff against golden
// word 1 gives 131068.0 (0x47fffe00).
TEST(OtptoolKnownAnswerDeviation, PrintedDeviationIsTheSinglePrecisionOne) {
    temp_dir dir{"tavik-known-answer"};
    const std::filesystem::path image = dir.path() / "failing_sections.bin";
    const std::vector<uint8_t> bytes = known::image("failing_sections");
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    const run_result r = otptool({"decode", image.string(), "--json"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const json deviation = json::parse(r.out).at("white_balance").at("deviation");
    EXPECT_EQ(float_bits(deviation.at("r_over_g")), 0x3f0ec18bu) << deviation;
    EXPECT_EQ(float_bits(deviation.at("b_over_g")), 0x47fffe00u) << deviation;
}

}  // namespace
}  // namespace tavik::test
