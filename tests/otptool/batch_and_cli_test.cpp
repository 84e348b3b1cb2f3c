// SPDX-License-Identifier: Apache-2.0
// What scripts rely on: the four result kinds of a batch with their lines,
// JSON objects, counts and exit status; failed writes that never pass as
// success; and a command line that names what went wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "driver_harness.h"
#include "otp_image_builder.h"
#include "otptool_runner.h"

namespace tavik::test {
namespace {

// One image of each kind, and the line check gives it.
struct kind_fixture {
    // Must stay the first member: members are initialized in declaration order, and the paths
    // below are built from it.
    temp_dir scratch;
    std::string ok = sample_image("good_module").string();
    std::string failed = sample_image("lsc_bad_checksum").string();
    std::string failed_short = (scratch.path() / "short.bin").string();
    std::string refused = (scratch.path() / "long.bin").string();
    // Never created, so opening it fails; the constructor writes the other two scratch files.
    std::string unreadable = (scratch.path() / "missing.bin").string();
    kind_fixture() {
        std::vector<uint8_t> bytes = otpimage::good_module();
        // The first 594 bytes are enough for module info, white balance and autofocus to pass,
        // while lens shading, PDAF and arcsoft fail, which gives 0xe0.
        bytes.resize(594);
        write_bytes(failed_short, bytes);
        // 5000 is over the 4954-byte limit, so the image is refused for its size and the zeros in
        // it do not matter.
        write_bytes(refused, std::vector<uint8_t>(5000, 0));
    }
};

TEST(BatchKinds, EachKindHasItsLineAndTheSummaryCountsThemAll) {
    const kind_fixture f;
    const run_result r = otptool({"check", f.ok, f.failed, f.failed_short, f.refused, f.unreadable});
    EXPECT_EQ(r.status, 2);
    // Result lines follow the order of the arguments. Section names follow the order of the
    // sections, not of their bits: 0xe0 is lens_shading 0x40, pdaf 0x20 and arcsoft 0x80.
    EXPECT_EQ(r.out_lines(), (std::vector<std::string>{
                                 f.ok + ": ok 0x00",
                                 f.failed + ": fail 0x40 lens_shading",
                                 f.failed_short + ": fail 0xe0 lens_shading pdaf arcsoft (short: 594 of 4954 bytes)",
                                 f.refused + ": refused: 5000 bytes, longer than the 4954-byte image",
                                 f.unreadable + ": unreadable: no such file",
                                 "5 images: 1 ok, 2 failed, 1 refused, 1 unreadable",
                             }));
    // The hint about --allow-long appears on standard error only; the result line for the same
    // image leaves it out. A short image gets a warning and is still decoded, so it counts as
    // failed, not refused.
    EXPECT_EQ(r.err_lines(), (std::vector<std::string>{
                                 "warning: " + f.failed_short +
                                     ": 594 bytes, shorter than the 4954-byte OTP image; decoded as the driver decodes a short buffer",
                                 "otptool: " + f.refused +
                                     ": 5000 bytes, longer than the 4954-byte image (--allow-long decodes it anyway)",
                                 "otptool: " + f.unreadable + ": cannot open: no such file",
                             }));
}

TEST(BatchKinds, ExitStatusIsTheHighestThatOccurred) {
    const kind_fixture f;
    struct batch {
        std::vector<std::string> images;
        int status;
    };
    // The last batch gives 1, 2 and 0 in turn and must end in 2, so neither the first nor the last
    // image may decide the status. A failed image gives 1, a refused or unreadable one gives 2.
    for (const batch& b : {batch{{f.ok, f.ok}, 0}, batch{{f.ok, f.failed}, 1}, batch{{f.failed_short, f.ok}, 1},
                           batch{{f.ok, f.refused}, 2}, batch{{f.failed, f.unreadable, f.ok}, 2}}) {
        std::vector<std::string> args{"check"};
        args.insert(args.end(), b.images.begin(), b.images.end());
        EXPECT_EQ(otptool(args).status, b.status) << b.images.size() << " images, first " << b.images[0];
    }
}

TEST(BatchKinds, JsonHasAnObjectForEveryPath) {
    const kind_fixture f;
    const run_result r = otptool({"check", "--json", f.failed_short, f.refused, f.unreadable});
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> lines = r.out_lines();
    // Three paths and the summary make four lines, all indexed below.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // Parsed values are compared, so the order of keys and the spacing do not matter.
    EXPECT_EQ(json::parse(lines[0]), json({{"path", f.failed_short},
                                           {"kind", "failed"},
                                           {"size", 594},
                                           {"short", true},
                                           {"otp_status", 0xe0},
                                           {"otp_status_hex", "0xe0"},
                                           {"failed", {"lens_shading", "pdaf", "arcsoft"}}}));
    // An image that was not decoded has an error text in place of size, short, otp_status and
    // failed.
    EXPECT_EQ(json::parse(lines[1]), json({{"path", f.refused},
                                           {"kind", "refused"},
                                           {"error", "5000 bytes, longer than the 4954-byte image"}}));
    EXPECT_EQ(json::parse(lines[2]), json({{"path", f.unreadable}, {"kind", "unreadable"}, {"error", "no such file"}}));
    EXPECT_EQ(json::parse(lines[3]),
              json({{"summary", {{"images", 3}, {"ok", 0}, {"failed", 1}, {"refused", 1}, {"unreadable", 1}}}}));
}

TEST(BatchKinds, QuietSilencesWarningsButNotErrors) {
    const kind_fixture f;
    // One image that causes a warning and one that causes an error: with --quiet only the error
    // line may remain.
    const run_result r = otptool({"check", "--quiet", f.failed_short, f.unreadable});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + f.unreadable + ": cannot open: no such file"});
    EXPECT_EQ(r.out_lines().back(), "2 images: 0 ok, 1 failed, 0 refused, 1 unreadable");
}

TEST(BatchList, CrlfLinesControlCharactersAndOverlongNames) {
    const kind_fixture f;
    const auto list = f.scratch.path() / "list.txt";
    // The name holds a real escape sequence that clears a terminal, and a tab. The hexadecimal
    // escape ends at the bracket, which is not a hexadecimal digit.
    const std::string odd = (f.scratch.path() / "odd\x1b[2Jname\tx.bin").string();
    write_bytes(odd, otpimage::good_module());
    const std::string overlong(5000, 'a');
    // Five lines give four images, because the line with nothing but its line ending is skipped. A
    // carriage return kept at the end of a name would make the good image fail to open.
    write_text(list, f.ok + "\r\n" + overlong + "\r\n" + odd + "\r\n\r\n" + f.failed + "\r\n");
    const run_result r = otptool({"check", "--files-from", list.string()});
    EXPECT_EQ(r.status, 2);
    // Only the display is escaped: the file is opened by its raw name and decodes as ok. The
    // doubled backslashes stand for the visible characters that replace the two control bytes.
    const std::string shown_odd = (f.scratch.path() / "odd\\x1b[2Jname\\tx.bin").string();
    EXPECT_EQ(r.out_lines(), (std::vector<std::string>{
                                 f.ok + ": ok 0x00",
                                 std::string(64, 'a') + "...: unreadable: name too long",
                                 shown_odd + ": ok 0x00",
                                 f.failed + ": fail 0x40 lens_shading",
                                 "4 images: 2 ok, 1 failed, 0 refused, 1 unreadable",
                             }));
    // The overlong entry is cut to 64 characters here too, and neither the blank line nor the odd
    // name adds an error.
    EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: " + std::string(64, 'a') + "...: name too long"});

    // A name of exactly 4096 bytes is still a name (here of no file).
    const std::string longest = "/" + std::string(4095, 'b');
    write_text(list, longest + "\r\n");
    // The name is printed whole, without the cut that the 5000-byte entry gets, which tells the
    // two refusals apart.
    EXPECT_EQ(otptool({"check", "--files-from", list.string()}).out_lines().at(0),
              longest + ": unreadable: name too long");  // the system's own limit, from open
}

TEST(BatchProgress, DrawnWhenForcedAndNeverWhenRefused) {
    const kind_fixture f;
    const std::vector<std::string> images{f.ok, f.failed, f.ok};
    std::vector<std::string> forced{"check", "--progress"}, refused{"check", "--no-progress"}, automatic{"check"};
    // All three runs get the same images, so the progress option is their only difference.
    for (auto* args : {&forced, &refused, &automatic}) args->insert(args->end(), images.begin(), images.end());
    const run_result shown = otptool(forced);
    // The bar is redrawn in place after a carriage return, so the final state is searched for
    // within the output. The failed image counts as done: 3/3.
    EXPECT_NE(shown.err.find("\r[########################################] 100% 3/3"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.out_lines().size(), 4u) << "the bar stays on standard error";
    EXPECT_EQ(otptool(refused).err, "");
    EXPECT_EQ(otptool(automatic).err, "") << "standard error is not a terminal";
    // Asking for both is a usage error; neither option overrides the other.
    EXPECT_EQ(otptool({"check", "--progress", "--no-progress", f.ok}).status, 2);
}

TEST(BatchProgress, WhenIsAttachedByAnEqualsSignOnly) {
    const kind_fixture f;
    struct when_case {
        std::vector<std::string> args;
        bool drawn;
    };
    // The forms are tried with check, and one with lot, which takes the same option. Here auto
    // draws nothing, as in the test above.
    for (const when_case& c : {when_case{{"check", "--progress=always", f.ok}, true},
                               when_case{{"check", "--progress=never", f.ok}, false},
                               when_case{{"check", "--progress=auto", f.ok}, false},
                               when_case{{"lot", "--progress=always", f.ok}, true}}) {
        const run_result r = otptool(c.args);
        EXPECT_EQ(r.err.find("100% 1/1") != std::string::npos, c.drawn) << c.args[1] << ": " << r.err;
    }
    // The image after --progress is an image, not its WHEN.
    EXPECT_EQ(otptool({"check", "--progress", f.ok}).out_lines().at(0), f.ok + ": ok 0x00");
    const run_result bad = otptool({"check", "--progress=sometimes", f.ok});
    EXPECT_EQ(bad.status, 2);
    // Only the first line is fixed, so more may follow; at() throws if there is none, instead of
    // reading past the end.
    EXPECT_EQ(bad.err_lines().at(0), "otptool: --progress: WHEN is auto, always or never, not 'sometimes'");
}

// Standard error on a terminal: a pseudo-terminal whose output a thread
// drains while the run goes on.
class terminal {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. O_CLOEXEC keeps the descriptor out of programs started with exec.
    terminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        // The slave side can be opened only after grantpt and unlockpt. If a step fails the name
        // stays empty, which the test checks before it uses the terminal.
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) name_ = ptsname(master_);
        // Held open here so that reading never ends before the run starts.
        if (!name_.empty()) slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Started last, once the descriptors are set. The loop ends when read returns zero or an
        // error; on Linux a master whose slave descriptors are all closed gives EIO, so an error
        // here is the normal end.
        reader_ = std::thread([this] {
            char chunk[4096];
            for (ssize_t n; master_ >= 0 && (n = read(master_, chunk, sizeof chunk)) > 0;) seen_.append(chunk, static_cast<std::size_t>(n));
        });
    }
    ~terminal() {
        // The thread reads from master_, so it is joined before that descriptor is closed.
        // Destroying a std::thread that is still joinable would end the process.
        if (reader_.joinable()) reader_.join();
        if (master_ >= 0) close(master_);
    }
    const std::string& name() const { return name_; }
    // Everything written to it, once the run has ended.
    std::string drained() {
        // Closing this slave descriptor lets the reader finish, since read on the master goes on
        // waiting while one is open. The join then makes seen_ complete and readable from this
        // thread.
        if (slave_ >= 0) close(slave_);
        // Makes a second call harmless: nothing is closed twice and the same text is returned.
        slave_ = -1;
        if (reader_.joinable()) reader_.join();
        return seen_;
    }

private:
    int master_;
    int slave_ = -1;
    std::string name_;
    // Appended to by the reader thread without a lock, so it may be read only after the join.
    std::string seen_;
    std::thread reader_;
};

TEST(BatchProgress, OnATerminalOnlyWhenTheResultsGoToAFileOrADevice) {
    const temp_dir scratch;
    const auto image = scratch.path() / "g";  // short lines: a thousand fit in a pipe's buffer
    write_bytes(image, otpimage::good_module());
    std::vector<std::string> args{"check"};
    for (int i = 0; i < 1000; ++i) args.push_back(image.string());
    const auto pipe = scratch.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // O_NONBLOCK lets the read side open while there is no writer yet. Holding it open lets the
    // tool open the pipe for writing without waiting, and nothing reads from it, so all the output
    // has to fit in its buffer.
    const int pipe_reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe_reader, 0);
    struct destination {
        std::string stdout_path;
        bool drawn;
    };
    for (const destination& d : {destination{(scratch.path() / "out.txt").string(), true}, destination{"/dev/null", true},
                                 destination{pipe.string(), false}}) {
        // A new terminal for each destination, so a bar drawn in one run cannot be found in the
        // next.
        terminal tty;
        ASSERT_FALSE(tty.name().empty());
        run_setup setup;
        setup.stdout_path = d.stdout_path;
        setup.stderr_path = tty.name();
        // If a run hangs, for instance on a full pipe, SIGALRM ends the test process after 60
        // seconds; alarm(0) below cancels it.
        alarm(60);
        EXPECT_EQ(otptool(args, setup).status, 0);
        alarm(0);
        const std::string err = tty.drained();
        EXPECT_EQ(err.find("1000/1000") != std::string::npos, d.drawn) << d.stdout_path << ": " << err;
    }
    close(pipe_reader);
}

// ---- Nothing fails quietly ------------------------------------------------

TEST(FailedWrites, StandardOutputOnAFullDiskIsAnError) {
    run_setup full;
    // This device opens normally and fails each write with ENOSPC. Text as short as the version
    // line may sit in a stream buffer until it is flushed, so an error at that late point has to
    // be reported too.
    full.stdout_path = "/dev/full";
    const std::string good = sample_image("good_module").string();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"decode"}, {"decode", "--json"}, {"decode", "--log"}, {"dump", good}, {"dump", good, "-o", "-"},
             {"check", good}, {"check", "--json", good}, {"--help"}, {"check", "--help"}, {"--version"}}) {
        const run_result r = otptool(args, full);
        // The rows with a single argument have no second one to print.
        EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(r.err_lines(), std::vector<std::string>{"otptool: standard output: cannot write: No space left on device"})
            << args[0];
    }
}

TEST(FailedWrites, AnExportDirectoryThatTakesNoFileIsAUsageError) {
    const temp_dir tmp;
    run_setup setup;
    // Temporary files that honour TMPDIR land in this empty directory, where the last check would
    // find them. The report page would be written there as well.
    setup.env = {"TMPDIR=" + tmp.path().string()};
    // /proc is a directory, so it passes the test for being one, but no file can be created in it,
    // not even by root.
    const std::string line =
        "otptool: /proc: cannot create a file in this directory (--export-dir): No such file or directory";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"decode", "--export-dir", "/proc"},
             {"decode", "--json", "--export-dir", "/proc", "/no/such/image"},  // refused before the image is read
             {"check", "--export-dir", "/proc", sample_image("good_module").string()},
             {"report", "--export-dir", "/proc", "-o", (tmp.path() / "page.html").string()}}) {
        const run_result r = otptool(args, setup);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err_lines(), std::vector<std::string>{line}) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }
    EXPECT_EQ(directory_names(tmp.path()), std::vector<std::string>{});
}

// ---- A CLI that behaves like one --------------------------------------------

TEST(CommandLine, VersionIsTheProjectVersion) {
    const run_result r = otptool({"--version"});
    EXPECT_EQ(r.status, 0);
    // The macro is joined to the text around it by literal concatenation, so the build has to
    // define it as a string literal.
    EXPECT_EQ(r.out, "otptool " OTPTOOL_EXPECTED_VERSION "\n");
}

TEST(CommandLine, AnUnknownCommandIsNamedWithTheNearestOne) {
    struct unknown {
        const char* given;
        const char* first_line;
    };
    // A missing letter or two swapped letters still lead to a suggestion; a word close to no
    // command gets none.
    for (const unknown& u : {unknown{"decod", "otptool: unknown command 'decod'; did you mean 'decode'?"},
                             unknown{"chek", "otptool: unknown command 'chek'; did you mean 'check'?"},
                             unknown{"biuld", "otptool: unknown command 'biuld'; did you mean 'build'?"},
                             unknown{"frobnicate", "otptool: unknown command 'frobnicate'"}}) {
        const run_result r = otptool({u.given, "x.bin"});
        EXPECT_EQ(r.status, 2) << u.given;
        const std::vector<std::string> lines = r.err_lines();
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0], u.first_line);
        // The compared prefix is 38 characters long and ends after build, so the commands listed
        // behind it can change without breaking this test.
        EXPECT_EQ(lines[1].substr(0, 38), "commands: decode, check, dump, build, ");
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLine, AnUnknownOptionIsNamedWithTheNearestOfItsCommand) {
    struct unknown {
        std::vector<std::string> args;
        const char* first_line;
    };
    // An option written with a value is reported without it: --cvs=a.csv is named as --cvs. The
    // last row is not an option at all: dump takes one image, so the second is unexpected.
    for (const unknown& u :
         {unknown{{"decode", "--jsno"}, "otptool: decode: unknown option '--jsno'; did you mean '--json'?"},
          unknown{{"check", "--allow-lnog", "x.bin"}, "otptool: check: unknown option '--allow-lnog'; did you mean '--allow-long'?"},
          unknown{{"lot", "--cvs=a.csv", "x.bin"}, "otptool: lot: unknown option '--cvs'; did you mean '--csv'?"},
          unknown{{"dump", "--frobnicate", "x.bin"}, "otptool: dump: unknown option '--frobnicate'"},
          unknown{{"dump", "a.bin", "b.bin"}, "otptool: dump: unexpected argument 'b.bin'"}}) {
        const run_result r = otptool(u.args);
        EXPECT_EQ(r.status, 2) << u.args[1];
        // A second line follows the error, and only its presence is checked.
        ASSERT_EQ(r.err_lines().size(), 2u) << r.err;
        EXPECT_EQ(r.err_lines()[0], u.first_line);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace tavik::test
