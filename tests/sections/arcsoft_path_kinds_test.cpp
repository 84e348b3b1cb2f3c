// SPDX-License-Identifier: Apache-2.0
// The arcsoft export when something other than a regular file already sits
// at its path: a symbolic link (to a file of our own, or to nothing), a FIFO
// (empty, or with its buffer full) and a directory. The export follows no
// link, never blocks, writes nothing and changes no mode; it logs "fail to
// open file", the run goes on and publishes "ok". A regular file at the path
// is written as always (arcsoft_export_test).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "expected_lines.h"
#include "export_files.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;
namespace fs = std::filesystem;

// Far beyond a decoding run even under emulation; a run that blocks on the
// export ends the test program here instead of hanging it.
constexpr unsigned kRunBoundSeconds = 30;

void on_alarm(int) {
    constexpr char message[] = "the decoding run blocked on the export path\n";
    static_cast<void>(::write(STDERR_FILENO, message, sizeof message - 1));
    _exit(1);
}

std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// Runs the good module against whatever the test put at the export path and
// checks what every refused path shares: the export ends at "fail to open
// file", no status bit, no descriptor left open, and the run returns.
void expect_refused(const driver& drv) {
    const image img = otpimage::good_module();
    auto ctrl = make_record(img);
    const std::size_t descriptors = open_descriptors();

    signal(SIGALRM, on_alarm);
    alarm(kRunBoundSeconds);
    drv.decode(ctrl.get());
    alarm(0);
    signal(SIGALRM, SIG_DFL);

    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(published_status(), 0u);
    expect::lines expected{full(fn::arcsoft, "arcsoft Enter\n")};
    append(expected, expect::checksum(img, section_id::arcsoft));
    expected.push_back(full(fn::arcsoft, "fail to open file\n"));
    expect_lines(part_of(fn::arcsoft), expected);
}

TEST(ArcsoftPathKinds, SymlinkToOwnFileLeavesTheFileAlone) {
    driver drv;
    const temp_dir elsewhere;
    const fs::path target = elsewhere.path() / "own_file.bin";
    const auto before = pattern(3000);
    make_file(target, before, 0600);
    fs::create_symlink(target, drv.export_file());

    expect_refused(drv);

    EXPECT_EQ(file_bytes(target), before);
    EXPECT_EQ(file_mode(target), 0600u);
    EXPECT_TRUE(fs::is_symlink(drv.export_file()));
    EXPECT_EQ(fs::read_symlink(drv.export_file()), target);
}

TEST(ArcsoftPathKinds, DanglingSymlinkCreatesNothingAtItsTarget) {
    driver drv;
    const temp_dir elsewhere;
    const fs::path target = elsewhere.path() / "absent.bin";
    fs::create_symlink(target, drv.export_file());

    expect_refused(drv);

    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_EQ(fs::read_symlink(drv.export_file()), target);
}

TEST(ArcsoftPathKinds, DirectoryIsLeftEmpty) {
    driver drv;
    ASSERT_TRUE(fs::create_directory(drv.export_file()));
    fs::permissions(drv.export_file(), fs::perms::owner_all);

    expect_refused(drv);

    EXPECT_TRUE(fs::is_directory(fs::symlink_status(drv.export_file())));
    EXPECT_TRUE(fs::is_empty(drv.export_file()));
    EXPECT_EQ(file_mode(drv.export_file()), 0700u);
}

// A FIFO at the path, held open for reading and writing by the test itself
// (so the driver's open finds a reader), either empty or filled until a
// write would block.
class ArcsoftFifo : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_EQ(mkfifo(drv_.export_file().c_str(), 0600), 0) << std::strerror(errno);
        fifo_ = open(drv_.export_file().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo_, 0) << std::strerror(errno);
        if (GetParam()) fill();
    }
    void TearDown() override {
        if (fifo_ >= 0) close(fifo_);
    }

    // Writes a pattern until the buffer takes no more, byte by byte at the end.
    void fill() {
        const auto chunk = pattern(4096);
        for (std::size_t step : {chunk.size(), std::size_t{1}}) {
            ssize_t n;
            while ((n = ::write(fifo_, chunk.data(), step)) > 0)
                queued_.insert(queued_.end(), chunk.begin(), chunk.begin() + n);
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
        }
        ASSERT_FALSE(queued_.empty());
    }

    // Everything the FIFO holds now.
    std::vector<uint8_t> drain() {
        std::vector<uint8_t> out;
        uint8_t buffer[4096];
        ssize_t n;
        while ((n = read(fifo_, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
        EXPECT_EQ(errno, EAGAIN) << std::strerror(errno);
        return out;
    }

    driver drv_;
    int fifo_ = -1;
    std::vector<uint8_t> queued_;  // what the test put in, in order
};

TEST_P(ArcsoftFifo, GetsNothingAndDoesNotBlock) {
    expect_refused(drv_);

    EXPECT_EQ(drain(), queued_) << "the FIFO holds what the test queued and no blob behind it";
    EXPECT_EQ(file_mode(drv_.export_file()), 0600u);
    EXPECT_TRUE(fs::is_fifo(drv_.export_file()));
}

INSTANTIATE_TEST_SUITE_P(Buffer, ArcsoftFifo, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "full" : "empty"); });

}  // namespace
}  // namespace tavik::test
