// SPDX-License-Identifier: Apache-2.0
#include "export_interposer.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_calls.h"

namespace tavik::test::faults {

namespace {

// Injects planned faults into the file calls made on one path and records them. plan_export fills
// the single shared state and installs the policy; from then on open matches by exact path, and
// the later calls match by the descriptors that open recorded. A matched call is logged first,
// then fails as planned or goes on to the C library. stop_injecting ends the matching but keeps
// the record for the test to read.
struct injection {
    bool active = false;
    export_plan plan;
    std::size_t next_write = 0;
    export_calls calls;
};

// Never destroyed: close and write may still be called while the process exits.
injection& state() {
    static injection& s = *new injection;
    return s;
}

bool is_export_path(const char* path) { return state().active && path != nullptr && state().plan.path == path; }

// The kernel reuses descriptor numbers, so this compares counts: 5 opened once and closed once
// gives 1 > 1, no match; opened again as 5 it gives 2 > 1, a match.
bool is_export_fd(int fd) {
    const export_calls& c = state().calls;
    return state().active && std::count(c.opened.begin(), c.opened.end(), fd) >
                                 std::count(c.closed.begin(), c.closed.end(), fd);
}

int fail_with(int error) {
    errno = error;
    return -1;
}

// Takes one step per call. With at_most 700 and a size of 2048, 700 bytes reach the file and the
// caller sees a short write; its next call takes the next step.
ssize_t planned_write(int fd, const void* data, std::size_t size) {
    injection& s = state();
    s.calls.sequence.emplace_back("write");
    if (s.next_write >= s.plan.writes.size()) return host::c_library().write(fd, data, size);
    const write_step step = s.plan.writes[s.next_write++];
    if (step.error != 0) return fail_with(step.error);
    const std::size_t n = step.at_most == 0 ? size : std::min(size, step.at_most);
    return host::c_library().write(fd, data, n);
}

// Calls on the planned export path, and on the descriptors opened for it,
// follow the plan; every other call goes on to the C library.
class fault_policy : public host::file_call_policy {
public:
    int open(const char* path, int flags, mode_t mode) override {
        if (!is_export_path(path)) return host::c_library().open(path, flags, mode);
        export_calls& calls = state().calls;
        ++calls.open_attempts;
        calls.sequence.emplace_back("open");
        calls.open_flags.push_back(flags);
        calls.open_modes.push_back(mode);
        if (state().plan.open_error != 0) return fail_with(state().plan.open_error);
        const int fd = host::c_library().open(path, flags, mode);
        // A failed open yields no descriptor, so it shows only as an attempt.
        if (fd >= 0) calls.opened.push_back(fd);
        return fd;
    }
    int fstat(int fd, struct stat* st) override {
        if (is_export_fd(fd)) {
            state().calls.sequence.emplace_back("fstat");
            if (state().plan.fstat_error != 0) return fail_with(state().plan.fstat_error);
        }
        return host::c_library().fstat(fd, st);
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        if (is_export_fd(fd)) return planned_write(fd, data, size);
        return host::c_library().write(fd, data, size);
    }
    int fchmod(int fd, mode_t mode) override {
        if (is_export_fd(fd)) {
            state().calls.sequence.emplace_back("fchmod");
            state().calls.fchmod_modes.push_back(mode);
        }
        return host::c_library().fchmod(fd, mode);
    }
    int close(int fd) override {
        if (is_export_fd(fd)) {
            state().calls.sequence.emplace_back("close");
            // Recorded before the real close, after which the number may be handed out again.
            state().calls.closed.push_back(fd);
        }
        return host::c_library().close(fd);
    }
};

// Never destroyed, as the state: close and write may still be called while the process exits.
fault_policy& policy() {
    static fault_policy& p = *new fault_policy;
    return p;
}

}  // namespace

void plan_export(export_plan plan) {
    // Replacing the whole state also rewinds next_write to the first step.
    state() = injection{.active = true, .plan = std::move(plan), .next_write = 0, .calls = {}};
    host::use_file_call_policy(&policy());
}

void stop_injecting() { state().active = false; }

// Refers to the live state: the next plan_export overwrites what it shows.
const export_calls& export_calls_seen() { return state().calls; }

}  // namespace tavik::test::faults
