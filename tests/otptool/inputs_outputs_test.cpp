// SPDX-License-Identifier: Apache-2.0
// otptool's inputs and outputs against whatever sits at a path: special
// files refused without a read (and without hanging), bounded reads, output
// written in place to FIFOs and devices, and the temporary export directory
// gone however the tool ends. Runs that could hang are bounded by alarm().
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "driver_harness.h"
#include "otp_image_builder.h"
#include "otptool_runner.h"

namespace tavik::test {
namespace {

// Fails the test process (rather than hanging it) when a run blocks.
class hang_guard {
public:
    // An unhandled SIGALRM ends the process that set the alarm, here the test's and not otptool's.
    // A process has one alarm, so a second guard would replace the first one's time: hold one at a
    // time.
    explicit hang_guard(unsigned seconds = 30) { alarm(seconds); }
    // Without the cancel, the alarm would go off during a later test in the same process.
    ~hang_guard() { alarm(0); }
};

// ASSERT_EQ returns from the function it stands in, which is why this one is void. A failure is
// recorded, but the calling test goes on.
void make_fifo(const std::filesystem::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

// A bound Unix socket at `path`, for as long as the object lives.
class bound_socket {
public:
    // The path has to fit sun_path with its terminator, since snprintf cuts a longer one. If
    // socket() or bind() fails nothing is thrown; bound() stays false, so a test must check it
    // before relying on the socket.
    explicit bound_socket(const std::filesystem::path& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing does not unlink the name bind() made: the socket file stays in its directory.
    ~bound_socket() { close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// symlink_status() looks at the path itself and does not follow a link, which lets the tests tell
// a kept link from a regular file that has replaced it. status() would report the link's target.
std::filesystem::file_type type_of(const std::filesystem::path& path) {
    return std::filesystem::symlink_status(path).type();
}

struct special_input {
    const char* name;
    const char* message;  // after "otptool: <file>: "
};

// The names choose the setup in the test below, so a new row needs its branch there. The two FIFO
// rows block differently: with no writer a plain open for reading waits, and with a silent writer
// the open succeeds and the read waits.
const special_input kSpecialInputs[] = {
    {"fifo", "not a regular file (a FIFO)"},
    {"fifo_with_a_writer", "not a regular file (a FIFO)"},
    {"character_device", "not a regular file (a character device)"},
    {"socket", "not a regular file (a socket)"},
    {"directory", "is a directory"},
};

class SpecialInput : public ::testing::TestWithParam<special_input> {};

TEST_P(SpecialInput, IsRefusedAtOnceByEveryCommand) {
    const temp_dir scratch;
    const std::string name = GetParam().name;
    // Not const, because the character device case swaps the scratch path for /dev/zero.
    std::string file = (scratch.path() / "input").string();
    int writer = -1;
    // Declared out here so that the socket lives until the test ends and not just to the end of
    // its branch.
    std::unique_ptr<bound_socket> socket_at;
    if (name == "fifo") make_fifo(file);
    if (name == "fifo_with_a_writer") {
        make_fifo(file);
        // Linux opens a FIFO for reading and writing at once, without waiting for another end.
        // While this descriptor is held, a reader sees no end of file, so a tool that read the
        // FIFO would hang.
        writer = open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // a writer that never writes
        ASSERT_GE(writer, 0);
    }
    if (name == "character_device") file = "/dev/zero";
    if (name == "socket") {
        socket_at = std::make_unique<bound_socket>(file);
        ASSERT_TRUE(socket_at->bound());
    }
    if (name == "directory") std::filesystem::create_directory(file);

    const hang_guard guard;
    const std::string line = "otptool: " + file + ": " + GetParam().message;
    // report and build name an output each, so that the checks after the loop can show that a
    // refused input creates neither file. The same line is expected of all the commands, whether
    // the file would be an image or a description.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"decode", file}, {"decode", "--allow-long", "--json", file}, {"dump", file}, {"report", file, "-o",
             (scratch.path() / "page.html").string()}, {"build", file, "-o", (scratch.path() / "image.bin").string()}}) {
        const run_result r = otptool(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err_lines(), std::vector<std::string>{line}) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "page.html"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "image.bin"));
    // check takes the images in a directory given (directory_images_test.py).
    if (name != "directory") {
        // The bad file comes first, so the good module's line can only appear if check carries on
        // after a refusal. The status is still 2: one refused file decides it for the batch.
        const run_result batch = otptool({"check", file, sample_image("good_module").string()});
        EXPECT_EQ(batch.status, 2);
        EXPECT_EQ(batch.err_lines(), std::vector<std::string>{line});
        const std::vector<std::string> lines = batch.out_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), sample_image("good_module").string() + ": ok 0x00"), lines.end())
            << "the batch goes on: " << batch.out;
    }
    if (writer >= 0) close(writer);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SpecialInput, ::testing::ValuesIn(kSpecialInputs),
                         [](const auto& info) { return std::string(info.param.name); });

struct bounded_read {
    const char* name;
    std::vector<std::string> args;  // "IN" stands for the input
    std::uintmax_t size;            // of a sparse regular file; 0: standard input from /dev/zero
    const char* message;            // after "otptool: <file>: "
};

// Sizes sit just past each limit: 1 MiB + 1 = 1048577 and 8 MiB + 1 = 8388609. The 2^32 + 100 row
// would look like a 100-byte file if the size were cut to 32 bits. Standard input has no size to
// ask for, so those messages say "more than" the limit; without --allow-long the limit is the
// image's own 4954 bytes.
const bounded_read kBoundedReads[] = {
    {"image_beyond_1_mib", {"decode", "--allow-long", "IN"}, (1u << 20) + 1, "1048577 bytes, beyond the 1 MiB read limit"},
    {"image_beyond_the_32_bit_count", {"decode", "--allow-long", "IN"}, (std::uintmax_t{1} << 32) + 100,
     "4294967396 bytes, beyond the 1 MiB read limit"},
    {"endless_image_on_standard_input", {"decode", "--allow-long", "IN"}, 0,
     "more than 1048576 bytes, beyond the 1 MiB read limit"},
    {"endless_image_without_allow_long", {"dump", "IN"}, 0,
     "more than 4954 bytes, longer than the 4954-byte image (--allow-long decodes it anyway)"},
    {"description_beyond_8_mib", {"build", "IN", "-o", "OUT"}, (std::uintmax_t{8} << 20) + 1,
     "8388609 bytes, beyond the 8 MiB limit of a description"},
    {"endless_description_on_standard_input", {"build", "IN", "-o", "OUT"}, 0,
     "more than 8388608 bytes, beyond the 8 MiB limit of a description"},
};

class BoundedRead : public ::testing::TestWithParam<bounded_read> {};

TEST_P(BoundedRead, IsRefusedWithoutReadingItWhole) {
    const temp_dir scratch;
    const bounded_read& c = GetParam();
    run_setup setup;
    // Serves both as the argument for standard input and as the file name expected in the message.
    std::string file = "-";
    if (c.size > 0) {
        file = (scratch.path() / "input").string();
        write_bytes(file, {});
        // Growing an empty file takes no disk space, which makes the input of over 4 GiB
        // practical.
        std::filesystem::resize_file(file, c.size);  // sparse: nothing is stored
    } else {
        setup.stdin_path = "/dev/zero";
    }
    std::vector<std::string> args = c.args;
    // The row is shared and const, so the placeholders are replaced in a copy. They are matched as
    // whole arguments, not inside longer ones.
    for (std::string& a : args) {
        if (a == "IN") a = file;
        if (a == "OUT") a = (scratch.path() / "out.bin").string();
    }
    const hang_guard guard;
    const run_result r = otptool(args, setup);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + file + ": " + c.message});
    EXPECT_EQ(r.out, "");
    // Matters for the build rows, which are the ones that name OUT.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "out.bin"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, BoundedRead, ::testing::ValuesIn(kBoundedReads),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit is inclusive: 1048576 bytes are decoded, while the first row of kBoundedReads, one
// byte longer, is refused. Change the two together if the limit moves.
TEST(Inputs, AnImageOfExactlyTheReadLimitIsDecoded) {
    const temp_dir scratch;
    const auto file = scratch.path() / "long.bin";
    std::vector<uint8_t> bytes = otpimage::good_module();
    bytes.resize(std::size_t{1} << 20, 0);
    write_bytes(file, bytes);
    const run_result r = otptool({"decode", "--json", "--allow-long", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["image"]["size"], 1 << 20);
}

TEST(Inputs, StandardInputIsAnImageWhenGivenAsDash) {
    run_setup setup;
    setup.stdin_path = sample_image("good_module").string();
    const run_result decoded = otptool({"decode", "--json", "-"}, setup);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const json doc = json::parse(decoded.out);
    EXPECT_EQ(doc["image"]["path"], "-");
    EXPECT_EQ(doc["image"]["size"], otp::kImageSize);
    EXPECT_EQ(doc["otp_status"]["value"], 0);

    const run_result dumped = otptool({"dump", "-"}, setup);
    EXPECT_EQ(dumped.status, 0);
    // The dumps must be equal byte for byte, so a dump must not mention where its image came from.
    EXPECT_EQ(dumped.out, otptool({"dump", sample_image("good_module").string()}).out);

    const run_result checked = otptool({"check", "-"}, setup);
    EXPECT_EQ(checked.out_lines().at(0), "-: ok 0x00");
}

// ---- Outputs --------------------------------------------------------------

TEST(Outputs, AFifoWithNoReaderFailsAtOnceAndStaysAFifo) {
    const temp_dir scratch;
    const auto description = scratch.path() / "desc.json", fifo = scratch.path() / "out";
    write_text(description, "{}");
    make_fifo(fifo);
    // A plain open for writing waits until a FIFO has a reader, and there is none here. The guard
    // turns such a wait into a failure.
    const hang_guard guard;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"build", description.string(), "-o", fifo.string()},
          std::vector<std::string>{"dump", sample_image("good_module").string(), "-o", fifo.string()}}) {
        const run_result r = otptool(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + fifo.string() + ": cannot write: no process reads this FIFO"});
    }
    // A tool that wrote a temporary file and renamed it over the output would leave a regular file
    // here.
    EXPECT_EQ(type_of(fifo), std::filesystem::file_type::fifo);
    EXPECT_EQ(directory_names(scratch.path()), (std::vector<std::string>{"desc.json", "out"}));
}

TEST(Outputs, AFifoWithAReaderIsWrittenInPlace) {
    const temp_dir scratch;
    const auto description = scratch.path() / "desc.json", fifo = scratch.path() / "out";
    write_text(description, "{}");
    make_fifo(fifo);
    const hang_guard guard;
    // Opened before the run, because otptool refuses a FIFO without a reader. With O_NONBLOCK an
    // open for reading returns at once although no writer exists yet.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The image (4954 bytes) fits in the FIFO's buffer: the run ends before it is read.
    const run_result r = otptool({"build", description.string(), "-o", fifo.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Twice the image's size, 9908 bytes, so that anything written beyond the image is received
    // too and fails the comparison.
    std::vector<uint8_t> received(2 * otp::kImageSize);
    const ssize_t n = read(reader, received.data(), received.size());
    close(reader);
    // Checked before the cast below, which would turn -1 into a huge size.
    ASSERT_GE(n, 0);
    received.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(received, otpimage::good_module());
    EXPECT_EQ(type_of(fifo), std::filesystem::file_type::fifo);
}

TEST(Outputs, ADeviceIsWrittenInPlaceNeverReplaced) {
    // As root a rename would turn /dev/null into a regular file.
    const temp_dir scratch;
    const auto description = scratch.path() / "desc.json";
    write_text(description, "{}");
    EXPECT_EQ(otptool({"build", description.string(), "-o", "/dev/null"}).status, 0);
    EXPECT_EQ(otptool({"report", "-o", "/dev/null"}).status, 0);
    EXPECT_EQ(type_of("/dev/null"), std::filesystem::file_type::character);

    // /dev/full can be opened, but writes to it fail for want of space, so this exercises an error
    // that comes after a successful open.
    const run_result full = otptool({"build", description.string(), "-o", "/dev/full"});
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err_lines(), std::vector<std::string>{"otptool: /dev/full: cannot write: No space left on device"});
    EXPECT_EQ(type_of("/dev/full"), std::filesystem::file_type::character);
}

TEST(Outputs, ASymbolicLinkIsKeptAndItsTargetReplaced) {
    const temp_dir scratch;
    const auto description = scratch.path() / "desc.json", target = scratch.path() / "target",
               link = scratch.path() / "link";
    write_text(description, "{}");
    write_text(target, "old contents");
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(otptool({"build", description.string(), "-o", link.string()}).status, 0);
    // A rename onto the link's own path would have replaced the link and left the old contents in
    // the target. Both have to be checked: the link is still a link, and the target holds the new
    // image.
    EXPECT_EQ(type_of(link), std::filesystem::file_type::symlink);
    EXPECT_EQ(std::filesystem::read_symlink(link), target);
    EXPECT_EQ(read_bytes(target), otpimage::good_module());
    EXPECT_EQ(directory_names(scratch.path()), (std::vector<std::string>{"desc.json", "link", "target"}));
}

TEST(Outputs, DashIsStandardOutput) {
    const temp_dir scratch;
    const auto description = scratch.path() / "desc.json";
    write_text(description, "{}");
    const run_result built = otptool({"build", description.string(), "-o", "-"});
    EXPECT_EQ(built.status, 0);
    // The image is binary, so standard output must carry its bytes and nothing else; a progress
    // line or a final newline would break the equality.
    EXPECT_EQ(std::vector<uint8_t>(built.out.begin(), built.out.end()), otpimage::good_module());
    const run_result dumped = otptool({"dump", sample_image("good_module").string(), "-o", "-"});
    EXPECT_EQ(dumped.out, otptool({"dump", sample_image("good_module").string()}).out);
    EXPECT_EQ(directory_names(scratch.path()), std::vector<std::string>{"desc.json"});
}

TEST(Outputs, AMissingDirectoryIsNamed) {
    const temp_dir scratch;
    const auto description = scratch.path() / "desc.json";
    write_text(description, "{}");
    // Two levels are missing, and the message is expected to name the output's direct parent,
    // "no/such", not the first missing level, "no".
    const auto missing = scratch.path() / "no" / "such";
    const run_result r = otptool({"build", description.string(), "-o", (missing / "image.bin").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + (missing / "image.bin").string() +
                                                      ": cannot write: no such directory: " + missing.string()});
}

// ---- The temporary export directory ----------------------------------------

// The temporary directories otptool left in `tmp`.
std::vector<std::string> left_behind(const std::filesystem::path& tmp) { return directory_names(tmp); }

// Waits until otptool has made its temporary directory in `tmp`.
bool wait_for_directory(const std::filesystem::path& tmp) {
    // Polls for at most about 500 x 10 ms = 5 seconds, well within the 30 seconds of the
    // hang_guard, so a run that never makes its directory fails the caller's assertion instead of
    // the whole process.
    for (int i = 0; i < 500; ++i) {
        if (!std::filesystem::is_empty(tmp)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The parameter is the number of the signal to send.
class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, RemovesTheDirectoryAndEndsByTheSignal) {
    const temp_dir scratch, tmp;
    const auto list = scratch.path() / "list";
    make_fifo(list);
    const hang_guard guard;
    // A writer that never writes: decode waits for its image with the
    // directory made (check and lot make none: their export is in memory).
    const int writer = open(list.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    run_setup setup;
    setup.stdin_path = list.string();
    setup.env = {"TMPDIR=" + tmp.path().string()};
    running_otptool run({"decode", "-"}, setup);
    // The signal must not be sent earlier: before the directory exists there would be nothing to
    // remove, and the test would pass without showing anything.
    ASSERT_TRUE(wait_for_directory(tmp.path()));
    kill(run.pid(), GetParam());
    const run_result r = run.wait();
    close(writer);
    // 128 plus the signal's number, as shells report it: 130 for SIGINT (2) and 143 for SIGTERM
    // (15).
    EXPECT_EQ(r.status, 128 + GetParam());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(left_behind(tmp.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Exports, EndingSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? std::string("sigint") : std::string("sigterm"); });

TEST(Exports, AClosedPipeEndsQuietlyBySigpipeAndRemovesTheDirectory) {
    const temp_dir scratch, tmp;
    const auto pipe = scratch.path() / "pipe";
    make_fifo(pipe);
    const hang_guard guard;
    // Opened for both ends, so neither this open nor the one for the run's output has to wait for
    // a partner.
    const int reader = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    run_setup setup;
    setup.stdout_path = pipe.string();
    setup.env = {"TMPDIR=" + tmp.path().string()};
    std::vector<std::string> args{"check"};
    // Many images, so that the run has plenty left to write when the reader goes away.
    for (int i = 0; i < 400; ++i) args.push_back(sample_image("good_module").string());
    running_otptool run(args, setup);
    // The write after the last reader has gone raises SIGPIPE. Closing has to come after the start
    // of the run, which needs the FIFO to have a reader.
    close(reader);  // as `| head -1` does, at once
    const run_result r = run.wait();
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(left_behind(tmp.path()), std::vector<std::string>{});
}

TEST(Exports, TheDirectoryIsRemovedAfterEveryCommand) {
    const temp_dir tmp;
    run_setup setup;
    setup.env = {"TMPDIR=" + tmp.path().string()};
    EXPECT_EQ(otptool({"decode"}, setup).status, 0);
    EXPECT_EQ(otptool({"check", sample_image("good_module").string()}, setup).status, 0);
    EXPECT_EQ(otptool({"report", "-o", "/dev/null"}, setup).status, 0);
    EXPECT_EQ(otptool({"decode", "/dev/zero"}, setup).status, 2);
    // Looked at once, after all the runs have shared one TMPDIR, so a directory left by any of
    // them shows. The last run is a refusal, which covers the error exit as well.
    EXPECT_EQ(left_behind(tmp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavik::test
