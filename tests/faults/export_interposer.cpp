// SPDX-License-Identifier: Apache-2.0
#include "export_interposer.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::test::faults {

namespace {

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

bool is_export_fd(int fd) {
    const export_calls& c = state().calls;
    return state().active && std::count(c.opened.begin(), c.opened.end(), fd) >
                                 std::count(c.closed.begin(), c.closed.end(), fd);
}

// The C library's own calls, which every interposed call forwards to: never
// the raw system call, whose conventions (struct stat among them) are not the
// C library's on every target.
template <typename F>
F next_call(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
ssize_t next_write(int fd, const void* data, std::size_t size) {
    static const auto call = next_call<ssize_t (*)(int, const void*, std::size_t)>("write");
    return call(fd, data, size);
}
int next_open(const char* path, int flags, unsigned mode) {
    static const auto call = next_call<int (*)(const char*, int, ...)>("open");
    return call(path, flags, mode);
}

int fail_with(int error) {
    errno = error;
    return -1;
}

ssize_t planned_write(int fd, const void* data, std::size_t size) {
    injection& s = state();
    s.calls.sequence.emplace_back("write");
    if (s.next_write >= s.plan.writes.size()) return next_write(fd, data, size);
    const write_step step = s.plan.writes[s.next_write++];
    if (step.error != 0) return fail_with(step.error);
    const std::size_t n = step.at_most == 0 ? size : std::min(size, step.at_most);
    return next_write(fd, data, n);
}

}  // namespace

void plan_export(export_plan plan) {
    state() = injection{.active = true, .plan = std::move(plan), .next_write = 0, .calls = {}};
}

void stop_injecting() { state().active = false; }

const export_calls& export_calls_seen() { return state().calls; }

}  // namespace tavik::test::faults

using namespace tavik::test::faults;

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    unsigned mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned);
        va_end(args);
    }
    if (!is_export_path(path)) return next_open(path, flags, mode);
    export_calls& calls = state().calls;
    ++calls.open_attempts;
    calls.sequence.emplace_back("open");
    calls.open_flags.push_back(flags);
    calls.open_modes.push_back(mode);
    if (state().plan.open_error != 0) return fail_with(state().plan.open_error);
    const int fd = next_open(path, flags, mode);
    if (fd >= 0) calls.opened.push_back(fd);
    return fd;
}

// Forwarded to the C library's own fstat, never to the system call: glibc's
// struct stat is not the kernel's on 32-bit ARM.
extern "C" __attribute__((visibility("default"))) int fstat(int fd, struct stat* st) {
    static const auto next = next_call<int (*)(int, struct stat*)>("fstat");
    if (is_export_fd(fd)) {
        state().calls.sequence.emplace_back("fstat");
        if (state().plan.fstat_error != 0) return fail_with(state().plan.fstat_error);
    }
    return next(fd, st);
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t size) {
    if (is_export_fd(fd)) return planned_write(fd, data, size);
    return next_write(fd, data, size);
}

extern "C" __attribute__((visibility("default"))) int fchmod(int fd, mode_t mode) {
    if (is_export_fd(fd)) {
        state().calls.sequence.emplace_back("fchmod");
        state().calls.fchmod_modes.push_back(mode);
    }
    static const auto next = next_call<int (*)(int, mode_t)>("fchmod");
    return next(fd, mode);
}

extern "C" __attribute__((visibility("default"))) int close(int fd) {
    if (is_export_fd(fd)) {
        state().calls.sequence.emplace_back("close");
        state().calls.closed.push_back(fd);
    }
    static const auto next = next_call<int (*)(int)>("close");
    return next(fd);
}
