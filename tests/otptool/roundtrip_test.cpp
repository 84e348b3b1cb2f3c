// SPDX-License-Identifier: Apache-2.0
// dump then build gives back the same bytes, for any image.
#include <gtest/gtest.h>

#include <random>

#include "driver_harness.h"
#include "otp_image_builder.h"
#include "otptool_runner.h"

namespace tavik::test {
namespace {

// Checks that a dump's description holds all that build needs to restore an image. The fixture's
// rebuilt writes the bytes to a file, runs dump and build on it as two separate processes and
// returns what build wrote; the tests feed it random, uniform, short and long images. Build gets
// only the description, so odd flags, checksums and lengths must all travel through it. A last
// test pins the field names and value forms of the dump itself.
class RoundTrip : public ::testing::Test {
protected:
    temp_dir scratch;

    // The image rebuilt from its own dump.
    std::vector<uint8_t> rebuilt(const std::vector<uint8_t>& bytes, const std::vector<std::string>& dump_flags = {}) {
        const auto image = scratch.path() / "image.bin", description = scratch.path() / "image.json",
                   again = scratch.path() / "again.bin";
        write_bytes(image, bytes);
        std::vector<std::string> dump_args{"dump", image.string(), "-o", description.string()};
        dump_args.insert(dump_args.end(), dump_flags.begin(), dump_flags.end());
        const run_result dumped = otptool(dump_args);
        // EXPECT is used because a fatal gtest assertion cannot return from a function with a
        // result. The status checks matter in loops, where again.bin may remain from an earlier
        // round.
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        const run_result built = otptool({"build", description.string(), "-o", again.string()});
        EXPECT_EQ(built.status, 0) << built.err;
        return read_bytes(again);
    }
};

std::vector<uint8_t> random_bytes(std::mt19937& rng, std::size_t size) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(rng));
    return bytes;
}

TEST_F(RoundTrip, RandomImagesComeBackByteForByte) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 12; ++i) {
        std::vector<uint8_t> bytes = random_bytes(rng, otp::kImageSize);
        // Half of them with present flags and sealed sections, as a module would have.
        if (i % 2 == 1) {
            for (const otp::section_layout& s : otp::kSections) bytes[s.flag] = 1;
            otpimage::seal_all(bytes);
        }
        EXPECT_EQ(rebuilt(bytes), bytes) << "random image " << i;
    }
}

TEST_F(RoundTrip, UniformImagesComeBack) {
    // 0x7F and 0x80 lie on either side of the sign bit, which matters for the signed PDCCC table.
    for (const uint8_t fill : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        const std::vector<uint8_t> bytes = otpimage::blank_image(fill);
        EXPECT_EQ(rebuilt(bytes), bytes) << "fill " << int{fill};
    }
}

TEST_F(RoundTrip, ShortAndLongImagesKeepTheirLength) {
    std::mt19937 rng(7);
    // 4953 is one byte short of the full image, and 0 is an empty file.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{4953}}) {
        const std::vector<uint8_t> bytes = random_bytes(rng, size);
        EXPECT_EQ(rebuilt(bytes), bytes) << size << " bytes";
    }
    const std::vector<uint8_t> longer = random_bytes(rng, otp::kImageSize + 100);
    // Only dump is given the flag; build must learn the extra 100 bytes from the description.
    EXPECT_EQ(rebuilt(longer, {"--allow-long"}), longer);
}

TEST_F(RoundTrip, DumpNamesTheFormatsFields) {
    const auto image = scratch.path() / "good.bin";
    write_bytes(image, otpimage::good_module());
    const run_result r = otptool({"dump", image.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const json d = json::parse(r.out);
    EXPECT_EQ(d["module_info"]["module_id"], 0x2A);
    EXPECT_EQ(d["white_balance"]["wb_rg"], 566);
    EXPECT_EQ(d["autofocus"]["af_macro"], 700);
    EXPECT_EQ(d["lens_shading"]["lsc_r_mesh"].size(), 221u);
    EXPECT_EQ(d["lens_shading"]["lsc_r_mesh"][110], 1024);  // the centre point
    EXPECT_EQ(d["pdaf"]["pdaf_pdccc_table"][0], -140);      // signed
    // The blob is hex text, two digits for each of its 2048 bytes.
    EXPECT_EQ(d["arcsoft"]["arcsoft_blob"].get<std::string>().size(), 2 * 2048u);
    EXPECT_EQ(d["module_info"]["uninterpreted"], json({{"2", "000000000000"}, {"11", std::string(60, '0')}}));
    EXPECT_EQ(d["lens_shading"]["lsc_checksum"], "auto");  // it matches its data
    // The length is left out for an image of the normal size.
    EXPECT_FALSE(d.contains("length"));
}

}  // namespace
}  // namespace tavik::test
