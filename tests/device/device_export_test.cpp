// SPDX-License-Identifier: Apache-2.0
// The device variant of the library (built without the host export
// directory) exports to the literal /data/misc/camera/arcsoft_otp.bin. Run
// only through device_export_test.sh, which gives the program a private
// mount namespace with a tmpfs on /data/misc/camera: the test refuses to
// write anywhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <linux/magic.h>
#include <sys/vfs.h>

#include "expected_lines.h"
#include "export_files.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;
namespace fs = std::filesystem;

const fs::path kDeviceDirectory = "/data/misc/camera";
const fs::path kDeviceExportFile = "/data/misc/camera/arcsoft_otp.bin";

// The device variant's decode, with TAVIK_EXPORT_DIR pointing at a scratch
// directory that the host variant would use instead.
class DeviceExport : public testing::Test {
protected:
    void SetUp() override {
        struct statfs fs_info {};
        ASSERT_EQ(statfs(kDeviceDirectory.c_str(), &fs_info), 0) << kDeviceDirectory << " is missing";
        ASSERT_EQ(fs_info.f_type, TMPFS_MAGIC)
            << kDeviceDirectory << " is not a private tmpfs: run this program through device_export_test.sh";
        fs::remove(kDeviceExportFile);
    }

    void decode(const image& img) {
        captured().clear();
        const host::loaded_driver drv(TAVIK_DEVICE_DRIVER_PATH);
        auto ctrl = make_record(img);
        drv.decode(ctrl.get());
    }

    host::scratch_dir host_dir_{"tavik-device-test"};
    host::export_dir_setting host_setting_{host_dir_.path()};
};

TEST_F(DeviceExport, GoodImageWritesTheDevicePath) {
    const image img = otpimage::good_module();
    decode(img);

    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(kDeviceExportFile)));
    EXPECT_EQ(fs::file_size(kDeviceExportFile), 2048u);
    EXPECT_EQ(file_mode(kDeviceExportFile), 0644u);
    EXPECT_EQ(file_bytes(kDeviceExportFile), blob(img));
    EXPECT_FALSE(fs::exists(host::export_file_in(host_dir_.path()))) << "the device variant read TAVIK_EXPORT_DIR";
    EXPECT_EQ(published_status(), 0u);
    expect_lines(part_of(fn::arcsoft), expect::arcsoft(img));
    std::cout << "written: " << kDeviceExportFile.string() << ", " << fs::file_size(kDeviceExportFile)
              << " bytes, mode 0" << std::oct << file_mode(kDeviceExportFile) << std::dec << "\n";
}

TEST_F(DeviceExport, SymlinkAtTheDevicePathIsRefused) {
    const fs::path target = kDeviceDirectory / "elsewhere.bin";
    const auto before = pattern(3000);
    make_file(target, before, 0600);
    fs::create_symlink(target, kDeviceExportFile);
    const image img = otpimage::good_module();
    decode(img);

    EXPECT_TRUE(fs::is_symlink(kDeviceExportFile));
    EXPECT_EQ(fs::read_symlink(kDeviceExportFile), target);
    EXPECT_EQ(file_bytes(target), before);
    EXPECT_EQ(file_mode(target), 0600u);
    EXPECT_EQ(published_status(), 0u);
    expect::lines expected{full(fn::arcsoft, "arcsoft Enter\n")};
    append(expected, expect::checksum(img, section_id::arcsoft));
    expected.push_back(full(fn::arcsoft, "fail to open file\n"));
    expect_lines(part_of(fn::arcsoft), expected);
    fs::remove(kDeviceExportFile);
    fs::remove(target);
}

}  // namespace
}  // namespace tavik::test
