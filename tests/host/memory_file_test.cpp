// SPDX-License-Identifier: Apache-2.0
// The driver host's memory policy: the export file held in memory, answered
// as a local file system answers for a regular file. First the calls one by
// one, through the program's own interposed calls; then the driver's export
// through it, including a short write, a failing write and a failing close
// as the driver sees them, with nothing made on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "expected_lines.h"
#include "export_files.h"
#include "file_calls.h"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

// Everything below /dev/null fails with ENOTDIR on a real file system, since /dev/null is not a
// directory. A call that slipped past the policy would therefore fail and could not leave a file
// behind.
constexpr char kPath[] = "/dev/null/memory-test/arcsoft_otp.bin";  // can exist on no file system

// A call's result and its errno when it failed.
struct answer {
    // long holds both the int that open, fstat, fchmod and close return and the ssize_t of write,
    // so one type serves all the calls.
    long result;
    int error;
    bool operator==(const answer&) const = default;
};
// googletest finds PrintTo by argument-dependent lookup and uses it in failure messages, which
// would otherwise show the struct's raw bytes.
void PrintTo(const answer& a, std::ostream* out) { *out << a.result << " (errno " << a.error << ")"; }

// errno means something only after a failure, so a success always yields error 0 whatever the call
// left there. That lets a test compare the whole answer with ==.
template <typename Call>
answer answered(Call call) {
    errno = 0;
    const long result = call();
    return {result, result < 0 ? errno : 0};
}

// What the file holds before the open, made through the policy itself.
struct existing {
    bool exists = false;
    std::vector<uint8_t> bytes;
    mode_t mode = 0644;
};

// With exists false the memory is left without a file. The ASSERTs return from this function only,
// so a caller goes on after a failed one, with the failure recorded.
void make(host::file_call_memory& memory, const existing& before) {
    if (!before.exists) return;
    const host::file_call_policy_in_use in_use(memory);
    const int fd = ::open(kPath, O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, before.bytes.data(), before.bytes.size()), static_cast<ssize_t>(before.bytes.size()));
    // The mode goes on through fchmod because an open's mode is reduced by the mask and fchmod's
    // is not. It also comes after the write, so a mode without owner write, such as 0400, cannot
    // get in the way of filling the file.
    ASSERT_EQ(::fchmod(fd, before.mode), 0);
    ASSERT_EQ(::close(fd), 0);
}

struct open_case {
    const char* name;
    existing before;
    int flags;
    int error;            // 0: the open succeeds
    // Rows that expect an error leave this and mode_after at zero; the test returns before it
    // reads either.
    std::size_t size_after;  // as fstat reports it after the open
    mode_t mode_after;
};
void PrintTo(const open_case& c, std::ostream* out) { *out << c.name; }

const std::vector<uint8_t> kFive = {1, 2, 3, 4, 5};

// A created file gets 0777 less the mask 027, which is 0750; an existing one keeps its 0600, as an
// open's mode counts only at creation. O_TMPFILE contains the O_DIRECTORY bit on Linux, hence
// ENOTDIR on a regular file. O_ACCMODE as a flag is access mode 3, which opens but permits no
// write.
const open_case kOpens[] = {
    {"creates_with_the_mode_less_the_mask", {}, O_RDWR | O_CREAT, 0, 0, 0750},
    {"missing_without_create", {}, O_RDWR, ENOENT},
    {"existing_kept_without_truncate", {true, kFive, 0600}, O_RDWR | O_CREAT, 0, 5, 0600},
    {"existing_truncated", {true, kFive, 0600}, O_RDWR | O_TRUNC, 0, 0, 0600},
    {"truncated_even_read_only", {true, kFive, 0600}, O_RDONLY | O_TRUNC, 0, 0, 0600},
    {"exclusive_on_existing", {true, kFive, 0600}, O_RDWR | O_CREAT | O_EXCL, EEXIST},
    {"exclusive_on_missing", {}, O_RDWR | O_CREAT | O_EXCL, 0, 0, 0750},
    {"directory_wanted", {true, kFive, 0600}, O_RDONLY | O_DIRECTORY, ENOTDIR},
    {"directory_created", {}, O_RDWR | O_CREAT | O_DIRECTORY, EINVAL},
    {"temporary_file", {true, kFive, 0600}, O_RDWR | O_TMPFILE, ENOTDIR},
    {"access_mode_three", {true, kFive, 0600}, O_ACCMODE, 0, 5, 0600},
    {"the_exports_own_flags", {}, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0, 0, 0750},
};

class MemoryOpen : public testing::TestWithParam<open_case> {};

TEST_P(MemoryOpen, AnswersAsAFileSystem) {
    const open_case& c = GetParam();
    // The mask is 027 only while the policy is constructed and is put back before any open. The
    // 0750 rows thus hold only if the policy takes the mask at construction; the process mask is a
    // shared setting that must not leak into other tests.
    const mode_t mask = umask(027);
    host::file_call_memory memory(kPath);
    umask(mask);
    make(memory, c.before);
    // Declared after memory, which it refers to, so that it is destroyed first.
    const host::file_call_policy_in_use in_use(memory);
    const answer opened = answered([&] { return ::open(kPath, c.flags, 0777); });
    if (c.error != 0) {
        EXPECT_EQ(opened, (answer{-1, c.error}));
        EXPECT_EQ(memory.seen().open_error, c.error);
        // For rows with no file beforehand, before.bytes is empty and the contents must be empty
        // too.
        EXPECT_EQ(memory.contents().size(), c.before.bytes.size()) << "a failed open changes nothing";
        return;
    }
    ASSERT_GE(opened.result, 0) << "errno " << opened.error;
    const int fd = static_cast<int>(opened.result);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode, S_IFREG | c.mode_after);
    EXPECT_EQ(st.st_size, static_cast<off_t>(c.size_after));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(::close(fd), 0);
    const host::file_calls_seen seen = memory.seen();
    EXPECT_TRUE(seen.opened && seen.fstat_called && seen.closed);
    EXPECT_EQ(seen.open_result, fd);
}

// The row's name becomes part of the test's name, so names in kOpens must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Flags, MemoryOpen, testing::ValuesIn(kOpens),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryFile, OwnerBitsRefuseAnOpenUnlessRoot) {
    host::file_call_memory memory(kPath);
    // 0400 gives the owner read and no write, so O_RDWR is refused while the O_RDONLY open further
    // down succeeds.
    make(memory, {true, kFive, 0400});
    const host::file_call_policy_in_use in_use(memory);
    const answer opened = answered([] { return ::open(kPath, O_RDWR); });
    if (geteuid() == 0) {
        EXPECT_GE(opened.result, 0) << "root opens whatever the bits";
        ::close(static_cast<int>(opened.result));
    } else {
        EXPECT_EQ(opened, (answer{-1, EACCES}));
    }
    // Only one open at a time is allowed, so the root branch has to close its descriptor before
    // this open, which would otherwise give EMFILE.
    const answer read_only = answered([] { return ::open(kPath, O_RDONLY); });
    EXPECT_GE(read_only.result, 0);
    EXPECT_EQ(::close(static_cast<int>(read_only.result)), 0);
}

TEST(MemoryFile, WritesAtTheOffsetOrTheEndWithinItsRoom) {
    // Room for 8 bytes: "abcdef" takes 6, "XY" replaces two without growing the file, and the
    // append of 4 finds 2 left.
    host::file_call_memory memory(kPath, 8);
    const host::file_call_policy_in_use in_use(memory);
    int fd = ::open(kPath, O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "abcdef", 6), 6);
    EXPECT_EQ(::close(fd), 0);

    fd = ::open(kPath, O_WRONLY);
    EXPECT_EQ(::write(fd, "XY", 2), 2) << "from offset 0 again, the rest kept";
    EXPECT_EQ(::close(fd), 0);
    EXPECT_EQ(std::string(memory.contents().begin(), memory.contents().end()), "XYcdef");

    fd = ::open(kPath, O_WRONLY | O_APPEND);
    EXPECT_EQ(::write(fd, "1234", 4), 2) << "two bytes of room left: a short write";
    EXPECT_EQ(answered([&] { return ::write(fd, "5", 1); }), (answer{-1, ENOSPC})) << "none left";
    // A write of no bytes succeeds even with the file full, and the ENOSPC recorded before it
    // stays, as the last check of this block expects.
    EXPECT_EQ(::write(fd, "", 0), 0);
    EXPECT_EQ(::close(fd), 0);
    EXPECT_EQ(std::string(memory.contents().begin(), memory.contents().end()), "XYcdef12");
    // 6 + 2 + 2 = 10, although the file holds 8: overwritten bytes count again, and the refused
    // write adds nothing.
    EXPECT_EQ(memory.seen().written, 10u) << "every write's count since the policy was made";
    EXPECT_EQ(memory.seen().write_error, ENOSPC);

    fd = ::open(kPath, O_RDONLY);
    EXPECT_EQ(answered([&] { return ::write(fd, "z", 1); }), (answer{-1, EBADF})) << "opened read-only";
    EXPECT_EQ(::close(fd), 0);

    fd = ::open(kPath, O_ACCMODE);
    EXPECT_EQ(answered([&] { return ::write(fd, "z", 1); }), (answer{-1, EBADF})) << "access mode 3";
    EXPECT_EQ(::close(fd), 0);
}

TEST(MemoryFile, ItsDescriptorIsClosedOutsideAnOpenAndOneOpenAtATime) {
    host::file_call_memory memory(kPath);
    const host::file_call_policy_in_use in_use(memory);
    const int fd = ::open(kPath, O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The first descriptor is still open here; the second open is refused and leaves the first
    // usable, as the close below shows.
    EXPECT_EQ(answered([] { return ::open(kPath, O_RDWR); }), (answer{-1, EMFILE}));
    EXPECT_EQ(::close(fd), 0);
    struct stat st {};
    EXPECT_EQ(answered([&] { return ::fstat(fd, &st); }), (answer{-1, EBADF}));
    EXPECT_EQ(answered([&] { return ::write(fd, "a", 1); }), (answer{-1, EBADF}));
    EXPECT_EQ(answered([&] { return ::fchmod(fd, 0600); }), (answer{-1, EBADF}));
    EXPECT_EQ(answered([&] { return ::close(fd); }), (answer{-1, EBADF}));
    // F_GETFD succeeds, so the number is still taken in the process after the close. Were it free,
    // a later open of another file could receive it, and the two could not be told apart by
    // number.
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "the number stays the policy's own";
}

TEST(MemoryFile, OtherPathsAndDescriptorsGoToTheFileSystem) {
    const temp_dir scratch;
    const fs::path other = scratch.path() / "other.bin";
    host::file_call_memory memory(kPath);
    const host::file_call_policy_in_use in_use(memory);
    const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "real", 4), 4);
    EXPECT_EQ(::close(fd), 0);
    EXPECT_EQ(file_bytes(other), (std::vector<uint8_t>{'r', 'e', 'a', 'l'}));
    EXPECT_FALSE(memory.exists());
    EXPECT_FALSE(memory.seen().opened);
    // An absolute path is the memory's whatever directory openat is given.
    const int dir = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY);
    // openat ignores its directory for an absolute path, so a real descriptor in dir must not send
    // the call to the file system.
    const int in_memory = ::openat(dir, kPath, O_RDWR | O_CREAT, 0644);
    EXPECT_EQ(in_memory, memory.seen().open_result);
    EXPECT_TRUE(memory.exists());
    EXPECT_EQ(::close(in_memory), 0);
    EXPECT_EQ(::close(dir), 0);
    // Only other.bin is listed: the openat above put nothing in the directory it was given.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(scratch.path()), {}), std::vector<fs::path>{other});
}

// The driver's export through the memory policy, on the path the driver
// formats in the harness's scratch directory, which must stay empty.
struct export_run {
    host::file_calls_seen seen;
    std::vector<uint8_t> file;
    mode_t mode;
    std::string count_line;
    uint32_t status;
    bool directory_empty;
};

// Policy must be constructible from a path and a room; a derived policy can change single calls,
// as failing_close does.
template <typename Policy = host::file_call_memory>
export_run export_through_memory(std::size_t room = host::file_call_memory::kMaxBytes) {
    driver drv;
    const mode_t mask = umask(022);
    // The path comes from the driver's harness, so drv must exist first. The mask is 022 only for
    // this construction, to make the created mode predictable.
    Policy memory(drv.export_file().string(), room);
    umask(mask);
    const otpimage::image img = otpimage::good_module();
    auto ctrl = make_record(img);
    {
        // The policy is in use for the decode alone; the checks after the block look at the real
        // directory.
        const host::file_call_policy_in_use in_use(memory);
        drv.decode(ctrl.get());
    }
    const auto lines = lines_of(fn::arcsoft);
    // The result copies what it needs, as memory and drv end with this function. An empty
    // count_line means that nothing was logged for arcsoft.
    return {memory.seen(),
            std::vector<uint8_t>(memory.contents().begin(), memory.contents().end()),
            memory.mode(),
            lines.empty() ? "" : lines.back().text,
            published_status(),
            fs::is_empty(drv.export_dir())};
}

TEST(MemoryExport, HoldsTheBlobAsTheFileWouldAndTouchesNoDisk) {
    const export_run run = export_through_memory();
    EXPECT_EQ(run.file, blob(otpimage::good_module()));
    EXPECT_EQ(run.mode, 0644u);
    EXPECT_EQ(run.count_line, "written number of bytes 2048\n\n");
    EXPECT_EQ(run.status, 0u);
    EXPECT_TRUE(run.directory_empty);
    EXPECT_TRUE(run.seen.opened && run.seen.fstat_called && run.seen.closed);
    EXPECT_EQ(run.seen.file_mode, S_IFREG | 0644u) << "the mode the driver created it with, before its fchmod";
    EXPECT_EQ(run.seen.written, 2048u);
    EXPECT_EQ(run.seen.write_error, 0);
}

TEST(MemoryExport, AShortAndAFailingWriteAsTheDriverSeesThem) {
    struct write_case {
        std::size_t room;
        const char* count_line;
        std::size_t landed;
    };
    // With room 100 the first 100 bytes land and the log shows 100. With room 0 nothing lands: the
    // log shows -1, the count of written bytes stays 0, and the file is empty.
    for (const write_case c : {write_case{100, "written number of bytes 100\n\n", 100},
                               write_case{0, "written number of bytes -1\n\n", 0}}) {
        SCOPED_TRACE(c.room);
        const export_run run = export_through_memory(c.room);
        EXPECT_EQ(run.count_line, c.count_line);
        EXPECT_EQ(run.file, blob(otpimage::good_module(), c.landed));
        EXPECT_EQ(run.mode, 0644u) << "the mode is set whatever the write did";
        EXPECT_EQ(run.status, 0u) << "a file error sets no bit";
        EXPECT_EQ(run.seen.written, c.landed);
        EXPECT_EQ(run.seen.write_error, ENOSPC);
        EXPECT_TRUE(run.seen.closed);
        EXPECT_TRUE(run.directory_empty);
    }
}

// A close that releases the descriptor and still fails, as close(2) may.
class failing_close : public host::file_call_memory {
public:
    using file_call_memory::file_call_memory;
    // The base close runs first, so the descriptor is released and the close recorded before EIO
    // is reported. If the base itself fails, its errno is passed on unchanged.
    int close(int fd) override {
        if (file_call_memory::close(fd) != 0) return -1;
        errno = EIO;
        return -1;
    }
};

TEST(MemoryExport, AFailingCloseChangesNothingTheDriverShows) {
    const export_run run = export_through_memory<failing_close>();
    EXPECT_EQ(run.count_line, "written number of bytes 2048\n\n");
    EXPECT_EQ(run.file, blob(otpimage::good_module()));
    EXPECT_EQ(run.status, 0u);
    EXPECT_TRUE(run.seen.closed);
}

TEST(MemoryExport, ALongerFileKeepsItsTailAndTheNextRunOpensAgain) {
    driver drv;
    host::file_call_memory memory(drv.export_file().string());
    const std::vector<uint8_t> old = pattern(3000);
    {
        const host::file_call_policy_in_use in_use(memory);
        const int fd = ::open(drv.export_file().c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(::write(fd, old.data(), old.size()), 3000);
        ::close(fd);
    }
    const otpimage::image img = otpimage::good_module();
    std::vector<uint8_t> expected = blob(img);
    // The export covers the first 2048 of 3000 bytes, so the last 952 of the old file must remain:
    // the driver opens without truncating.
    expected.insert(expected.end(), old.begin() + 2048, old.end());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Without this the first pass would count the 3000 bytes of the setup as well and the
        // second pass those of the first.
        memory.forget_seen();
        auto ctrl = make_record(img);
        {
            const host::file_call_policy_in_use in_use(memory);
            drv.decode(ctrl.get());
        }
        EXPECT_EQ(std::vector<uint8_t>(memory.contents().begin(), memory.contents().end()), expected);
        // The mode given to an open has no effect on a file that exists, so the change to 0644 in
        // the first pass has to come from the driver's fchmod.
        EXPECT_EQ(memory.mode(), 0644u) << "from 0600";
        EXPECT_EQ(memory.seen().written, 2048u);
        drv.reset();
    }
    EXPECT_TRUE(fs::is_empty(drv.export_dir()));
}

}  // namespace
}  // namespace tavik::test
