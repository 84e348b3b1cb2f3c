// SPDX-License-Identifier: Apache-2.0
// The export path on the development machine: the export directory comes
// from TAVIK_EXPORT_DIR, and a path that does not fit the driver's 255-byte
// buffer (terminator included) is refused like a file that cannot be opened,
// rather than cut short and created under a name nobody asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "expected_lines.h"
#include "export_files.h"

namespace tavik::test {
namespace {

using otpimage::image;
namespace fs = std::filesystem;

// A directory under the driver's scratch directory whose export path,
// "<dir>/arcsoft_otp.bin", is `length` characters long.
fs::path directory_for_path_length(const driver& drv, std::size_t length) {
    const std::string base = drv.export_dir().string() + "/";
    const std::size_t name = length - base.size() - std::string("/arcsoft_otp.bin").size();
    const fs::path dir = base + std::string(name, 'd');
    fs::create_directory(dir);
    setenv("TAVIK_EXPORT_DIR", (dir.string() + "/").c_str(), 1);
    EXPECT_EQ((dir / "arcsoft_otp.bin").string().size(), length);
    return dir;
}

TEST(ExportPathLength, PathOf254CharactersIsExported) {
    const image img = otpimage::good_module();
    driver drv;
    const fs::path dir = directory_for_path_length(drv, 254);
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());

    EXPECT_EQ(file_bytes(dir / "arcsoft_otp.bin"), blob(img));
    EXPECT_EQ(published_status(), 0u);
    expect_lines(part_of(fn::arcsoft), expect::arcsoft(img));
}

TEST(ExportPathLength, PathOf255CharactersFailsToOpenAndCreatesNothing) {
    const image img = otpimage::good_module();
    driver drv;
    const fs::path dir = directory_for_path_length(drv, 255);
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());

    EXPECT_TRUE(fs::is_empty(dir)) << "a file was created under a shortened name";
    EXPECT_EQ(published_status(), 0u);
    expect::lines expected{full(fn::arcsoft, "arcsoft Enter\n")};
    append(expected, expect::checksum(img, otp::section_id::arcsoft));
    expected.push_back(full(fn::arcsoft, "fail to open file\n"));
    expect_lines(part_of(fn::arcsoft), expected);
}

}  // namespace
}  // namespace tavik::test
