// SPDX-License-Identifier: Apache-2.0
// Write faults under the arcsoft export, through a policy of the driver
// host's file calls: the export file's descriptor follows a script of
// faults, every other descriptor goes on to the C library.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "expected_lines.h"
#include "export_files.h"
#include "file_calls.h"

namespace tavik::test {
namespace {

ssize_t next_write(int fd, const void* data, size_t count) { return host::c_library().write(fd, data, count); }

namespace fs = std::filesystem;

struct step {
    enum kind { interrupted, at_most, fails, writes_nothing } what;
    std::size_t bytes = 0;  // at_most: the most this call writes
    int error = 0;          // fails: the errno
};

// What the writes on the export file saw and did.
struct injection {
    std::string path;
    std::vector<step> script;
    std::size_t next = 0;
    std::vector<std::size_t> requested;  // the count each call asked for
    mode_t mode_at_first_write = 0;
};
injection* active = nullptr;

bool is_export_file(int fd) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
    return n > 0 && active->path == std::string(link, static_cast<std::size_t>(n));
}

ssize_t scripted_write(int fd, const void* data, std::size_t count) {
    injection& in = *active;
    if (in.requested.empty()) {
        struct stat st {};
        fstat(fd, &st);
        in.mode_at_first_write = st.st_mode & 07777;
    }
    in.requested.push_back(count);
    if (in.next < in.script.size()) {
        const step s = in.script[in.next++];
        switch (s.what) {
        case step::interrupted: errno = EINTR; return -1;
        case step::fails: errno = s.error; return -1;
        case step::writes_nothing: return 0;
        case step::at_most: count = std::min(count, s.bytes); break;
        }
    }
    return next_write(fd, data, count);
}

// The writes on the export file follow the script.
class scripted_writes : public host::file_call_policy {
public:
    ssize_t write(int fd, const void* data, size_t count) override {
        if (active != nullptr && is_export_file(fd)) return scripted_write(fd, data, count);
        return next_write(fd, data, count);
    }
};

// One decoding run of the good module with the script active.
struct outcome {
    injection seen;
    std::vector<uint8_t> file;
    mode_t mode;
};

outcome export_with(const std::vector<step>& script) {
    const otpimage::image img = otpimage::good_module();
    driver drv;
    injection in;
    in.path = (fs::canonical(drv.export_dir()) / drv.export_file().filename()).string();
    in.script = script;
    scripted_writes policy;
    active = &in;
    host::file_call_policy* const previous = host::use_file_call_policy(&policy);
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());
    host::use_file_call_policy(previous);
    active = nullptr;
    EXPECT_EQ(published_status(), 0u) << "a file error sets no bit";
    return {in, file_bytes(drv.export_file()), file_mode(drv.export_file())};
}

std::string count_line() {
    const auto lines = lines_of(fn::arcsoft);
    return lines.empty() ? "" : lines.back().text;
}

struct fault_case {
    const char* name;
    std::vector<step> script;
    long reported;                        // the "written number of bytes" count
    std::vector<std::size_t> requested;  // counts asked of write, in order
};

void PrintTo(const fault_case& c, std::ostream* out) { *out << c.name; }

const fault_case kCases[] = {
    {"interrupted_first", {{step::interrupted}}, 2048, {2048, 2048}},
    {"short_first", {{step::at_most, 100}}, 2048, {2048, 1948}},
    {"short_interrupted_short", {{step::at_most, 1000}, {step::interrupted}, {step::at_most, 500}}, 2048,
     {2048, 1048, 1048, 548}},
    {"first_fails", {{step::fails, 0, ENOSPC}}, -1, {2048}},
    {"later_fails", {{step::at_most, 700}, {step::fails, 0, EIO}}, 700, {2048, 1348}},
    {"writes_nothing_later", {{step::at_most, 500}, {step::writes_nothing}}, 500, {2048, 1548}},
};

class ArcsoftWriteFault : public testing::TestWithParam<fault_case> {};

TEST_P(ArcsoftWriteFault, LandsWhatItCanAndReportsTheTotal) {
    const fault_case& c = GetParam();
    const outcome got = export_with(c.script);
    const std::size_t landed = c.reported < 0 ? 0 : static_cast<std::size_t>(c.reported);

    EXPECT_EQ(got.seen.requested, c.requested);
    EXPECT_EQ(got.file, blob(otpimage::good_module(), landed));
    EXPECT_EQ(got.mode, 0644u) << "the mode is set whatever the write did";
    EXPECT_EQ(count_line(), "written number of bytes " + std::to_string(c.reported) + "\n\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, ArcsoftWriteFault, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no umask to mask it, the mode the file has before its fchmod is the
// creation mode itself.
TEST(ArcsoftCreation, NewFileIsCreatedWithMode0644) {
    const mode_t saved = umask(0);
    const outcome got = export_with({});
    umask(saved);
    EXPECT_EQ(got.seen.mode_at_first_write, 0644u);
    EXPECT_EQ(got.mode, 0644u);
    EXPECT_EQ(got.file, blob(otpimage::good_module()));
}

}  // namespace
}  // namespace tavik::test
