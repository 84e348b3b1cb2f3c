// SPDX-License-Identifier: Apache-2.0
// The arcsoft export through decoding runs: the file it creates or rewrites,
// its mode and a directory that is missing (sections that are not exported:
// rejected_section_test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "expected_lines.h"
#include "export_files.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;
namespace fs = std::filesystem;

// The length of one export; in the longer-file test it is also the offset where the file's earlier
// bytes must survive.
constexpr std::size_t kBlobSize = otp::field::arcsoft_blob_size;

TEST(ArcsoftExport, NewFileHoldsTheBlobWithMode0644) {
    const image img = otpimage::good_module();
    driver drv;
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());

    EXPECT_EQ(file_bytes(drv.export_file()), blob(img));
    EXPECT_EQ(file_mode(drv.export_file()), 0644u);
    EXPECT_EQ(published_status(), 0u);
    expect_lines(part_of(fn::arcsoft), expect::arcsoft(img));  // ends "written number of bytes 2048\n\n"
}

TEST(ArcsoftExport, LongerFileKeepsItsTail) {
    const image img = otpimage::good_module();
    driver drv;
    // 3000 bytes is more than the blob's 2048, so a run that truncated the file on opening would
    // lose the tail and fail here.
    const auto earlier = pattern(3000);
    make_file(drv.export_file(), earlier, 0644);
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());

    auto expected = blob(img);
    // The expected file is the 2048 blob bytes followed by earlier bytes 2048 to 2999, 952 of
    // them, so its size stays 3000.
    expected.insert(expected.end(), earlier.begin() + kBlobSize, earlier.end());
    EXPECT_EQ(file_bytes(drv.export_file()), expected);
}

class ArcsoftExistingMode : public testing::TestWithParam<mode_t> {};

TEST_P(ArcsoftExistingMode, EndsAs0644) {
    const image img = otpimage::good_module();
    driver drv;
    // The 100 old bytes are shorter than the blob, so they are all overwritten and the file has to
    // equal the blob exactly.
    make_file(drv.export_file(), pattern(100), GetParam());
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());
    EXPECT_EQ(file_mode(drv.export_file()), 0644u);
    EXPECT_EQ(file_bytes(drv.export_file()), blob(img));
}

// 0600 lacks read bits that 0644 has, while the others carry extra write or execute bits, so the
// run must both add and remove bits.
INSTANTIATE_TEST_SUITE_P(Modes, ArcsoftExistingMode, testing::Values(0600, 0666, 0755, 0777),
                         [](const auto& info) {
                             std::ostringstream name;
                             // Octal output turns 0600 into "mode0600", a name made only of
                             // characters that gtest accepts.
                             name << "mode0" << std::oct << info.param;
                             return name.str();
                         });

TEST(ArcsoftExport, MissingDirectoryIsLoggedAndSetsNoBit) {
    const image img = otpimage::good_module();
    driver drv;
    const fs::path missing = drv.export_dir() / "missing";
    // Set after the driver is built, because the path lies under its export directory, and before
    // decode, the run that has to meet the missing directory.
    setenv("TAVIK_EXPORT_DIR", (missing.string() + "/").c_str(), 1);
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());

    EXPECT_FALSE(fs::exists(missing)) << "the directory is not created";
    EXPECT_EQ(published_status(), 0u);
    // The checksum lines still come before the open failure, and no "written number of bytes" line
    // may follow it.
    expect::lines expected{full(fn::arcsoft, "arcsoft Enter\n")};
    append(expected, expect::checksum(img, section_id::arcsoft));
    expected.push_back(full(fn::arcsoft, "fail to open file\n"));
    expect_lines(part_of(fn::arcsoft), expected);
}

}  // namespace
}  // namespace tavik::test
