// SPDX-License-Identifier: Apache-2.0
// The arcsoft export under file-system faults injected into the driver's own
// open, fstat and write calls (export_interposer.h). Whatever the fault, the run
// goes on to its properties, the export logs what it logs for that fault,
// no status bit is set, and no descriptor stays open. An export file that an
// earlier run left survives later runs whose arcsoft section is unusable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "driver_harness.h"
#include "export_interposer.h"
#include "otp_image_builder.h"

namespace {

using namespace tavik::test;
using namespace tavik::test::faults;
namespace otp = tavik::otp;
namespace fs = std::filesystem;
using tavik::otpimage::image;

constexpr char kExport[] = "tavik_s5k2l9_ostrel_eeprom_format_arcsoft";
constexpr std::size_t kBlob = otp::field::arcsoft_blob_size;

std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> blob_of(const image& img, std::size_t size = kBlob) {
    const auto first = img.begin() + otp::field::arcsoft_blob;
    return {first, first + static_cast<std::ptrdiff_t>(size)};
}

// The text of the export's last line, after the "<SENSOR><ERROR> name: line: " prefix.
std::string last_export_line() {
    const std::string prefix = std::string("<SENSOR><ERROR> ") + kExport + ": ";
    std::string last;
    for (const std::string& line : captured().texts()) {
        if (line.rfind(prefix, 0) != 0) continue;
        const std::size_t text = line.find(": ", prefix.size());
        last = text == std::string::npos ? line : line.substr(text + 2);
    }
    return last;
}

std::string property(const std::string& key) {
    std::string value = "<not written>";
    for (const auto& [k, v] : captured().properties)
        if (k == key) value = v;
    return value;
}

struct fault_case {
    const char* name;
    bool remove_directory;         // a real missing directory
    int open_error;
    int fstat_error;
    std::vector<write_step> writes;
    const char* logged;            // the export's last line
    std::ptrdiff_t file_size;      // bytes of the blob in the file afterwards; -1: no file
    std::vector<std::string> calls;  // the export's file calls, in order
};

const std::vector<std::string> kOpenOnly = {"open"};

const fault_case kFaults[] = {
    {"missing_directory", true, 0, 0, {}, "fail to open file\n", -1, kOpenOnly},
    {"permission_denied", false, EACCES, 0, {}, "fail to open file\n", -1, kOpenOnly},
    {"read_only_file_system", false, EROFS, 0, {}, "fail to open file\n", -1, kOpenOnly},
    // The open created the file; it is closed again unwritten.
    {"fstat_fails", false, 0, EIO, {}, "fail to open file\n", 0, {"open", "fstat", "close"}},
    {"no_space_on_first_write", false, 0, 0, {{.error = ENOSPC}}, "written number of bytes -1\n\n", 0,
     {"open", "fstat", "write", "fchmod", "close"}},
    {"no_space_on_later_write", false, 0, 0, {{.at_most = 700}, {.error = ENOSPC}}, "written number of bytes 700\n\n",
     700, {"open", "fstat", "write", "write", "fchmod", "close"}},
    {"interrupted_write", false, 0, 0, {{.error = EINTR}}, "written number of bytes 2048\n\n", kBlob,
     {"open", "fstat", "write", "write", "fchmod", "close"}},
    {"short_writes", false, 0, 0, {{.at_most = 1}, {.at_most = 1000}}, "written number of bytes 2048\n\n", kBlob,
     {"open", "fstat", "write", "write", "write", "fchmod", "close"}},
};

void PrintTo(const fault_case& f, std::ostream* out) { *out << f.name; }

class ExportFault : public ::testing::TestWithParam<fault_case> {
protected:
    void TearDown() override { stop_injecting(); }
};

TEST_P(ExportFault, RunGoesOnWithoutStatusBitOrOpenDescriptor) {
    const fault_case& f = GetParam();
    driver drv;
    const image good = tavik::otpimage::good_module();
    auto ctrl = make_record(good);
    if (f.remove_directory) fs::remove_all(drv.export_dir());
    const std::size_t descriptors = open_descriptors();

    plan_export({.path = drv.export_file().string(),
                 .open_error = f.open_error,
                 .fstat_error = f.fstat_error,
                 .writes = f.writes});
    drv.decode(ctrl.get());
    stop_injecting();

    EXPECT_EQ(last_export_line(), f.logged);
    // The run went on past the export and found nothing wrong.
    EXPECT_EQ(property("persist.camera.otp.vendor"), "Tavik");
    EXPECT_EQ(property("persist.camera.otp.main.status"), "ok");
    EXPECT_EQ(property("persist.camera.otp.main.status.value"), "<not written>");
    drv.report(ctrl.get());
    EXPECT_EQ(std::vector<uint32_t>(ctrl->items, ctrl->items + 6), (std::vector<uint32_t>{0, 1, 1, 1, 0, 0}));

    const export_calls& calls = export_calls_seen();
    EXPECT_EQ(calls.sequence, f.calls);
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(calls.closed, calls.opened) << "every descriptor of the export closed once";
    const bool written = std::find(f.calls.begin(), f.calls.end(), "write") != f.calls.end();
    EXPECT_EQ(calls.fchmod_modes, written ? std::vector<unsigned>{0644} : std::vector<unsigned>{})
        << "mode set whatever the write did, and only once a write was tried";
    if (f.file_size < 0) {
        EXPECT_FALSE(fs::exists(drv.export_file()));
    } else {
        EXPECT_EQ(file_bytes(drv.export_file()), blob_of(good, static_cast<std::size_t>(f.file_size)));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ExportFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The one open of the export: read and write, create, no truncation, and the
// safe form: close on exec, follow no symbolic link at the path, never block.
TEST(ExportOpen, FlagsAndCreationMode) {
    driver drv;
    const image good = tavik::otpimage::good_module();
    auto ctrl = make_record(good);
    plan_export({.path = drv.export_file().string(), .open_error = 0, .fstat_error = 0, .writes = {}});
    drv.decode(ctrl.get());
    stop_injecting();

    const export_calls& calls = export_calls_seen();
    EXPECT_EQ(calls.open_flags, std::vector<int>{O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK});
    EXPECT_EQ(calls.open_modes, std::vector<unsigned>{0644});
}

// Ways the arcsoft section of a later image is unusable.
struct unusable_section {
    const char* name;
    void (*spoil)(image&);
    uint32_t num_bytes;
};

const auto& kArcsoft = otp::section(otp::section_id::arcsoft);

const unusable_section kUnusable[] = {
    {"flag_zero", [](image& img) { img[kArcsoft.flag] = 0; }, otp::kImageSize},
    {"flag_blank", [](image& img) { img[kArcsoft.flag] = 0xFF; }, otp::kImageSize},
    {"checksum_off", [](image& img) { img[kArcsoft.checksum + 1] ^= 0x01; }, otp::kImageSize},
    {"cut_short", [](image&) {}, otp::kImageSize - 1},
};

void PrintTo(const unusable_section& u, std::ostream* out) { *out << u.name; }

class EarlierExport : public ::testing::TestWithParam<unusable_section> {};

TEST_P(EarlierExport, SurvivesARunWhoseSectionIsUnusable) {
    driver drv;
    const image first = tavik::otpimage::good_module();
    auto ctrl = make_record(first);
    drv.decode(ctrl.get());
    ASSERT_EQ(file_bytes(drv.export_file()), blob_of(first));
    const auto mode = fs::status(drv.export_file()).permissions();

    // Another blob, so that a rewrite would show; then the section spoilt.
    image second = first;
    for (std::size_t k = 0; k < kBlob; ++k) second[otp::field::arcsoft_blob + k] = static_cast<uint8_t>(k);
    tavik::otpimage::seal(second, otp::section_id::arcsoft);
    GetParam().spoil(second);
    auto later = make_record(second, GetParam().num_bytes);
    plan_export({.path = drv.export_file().string(), .open_error = 0, .fstat_error = 0, .writes = {}});
    drv.decode(later.get());
    stop_injecting();

    EXPECT_EQ(export_calls_seen().open_attempts, 0u) << "the file is not even opened";
    EXPECT_EQ(file_bytes(drv.export_file()), blob_of(first));
    EXPECT_EQ(fs::status(drv.export_file()).permissions(), mode);
}

INSTANTIATE_TEST_SUITE_P(Sections, EarlierExport, ::testing::ValuesIn(kUnusable),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
