// SPDX-License-Identifier: Apache-2.0
// The file calls, forwarded to the C library and noted for the watched path.
// No allocation and no other call here: these run inside every open and write
// of the program, the C library's and the sanitizer's included.
#undef _FORTIFY_SOURCE
#include "file_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::host {

namespace {

char watched_path[PATH_MAX];
bool watching = false;
int watched_fd = -1;
file_calls_seen seen_calls;

template <typename F>
F next_definition(F& cached, const char* name) {
    if (cached == nullptr) cached = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cached;
}

bool needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

void note_open(const char* path, int fd, int error) {
    if (!watching || path == nullptr || std::strcmp(path, watched_path) != 0) return;
    seen_calls.opened = true;
    seen_calls.open_result = fd;
    seen_calls.open_error = fd < 0 ? error : 0;
    watched_fd = fd;
}

bool is_watched(int fd) { return watching && fd >= 0 && fd == watched_fd; }

}  // namespace

file_call_watch::file_call_watch(const std::string& path) {
    seen_calls = {};
    watched_fd = -1;
    const std::size_t n = std::min(path.size(), sizeof watched_path - 1);
    std::memcpy(watched_path, path.data(), n);
    watched_path[n] = '\0';
    watching = path.size() < sizeof watched_path;
}

file_call_watch::~file_call_watch() {
    watching = false;
    watched_fd = -1;
}

file_calls_seen file_call_watch::seen() const { return seen_calls; }

}  // namespace tavik::host

using namespace tavik::host;

extern "C" int open(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...) = nullptr;
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const int fd = next_definition(real, "open")(path, flags, mode);
    const int error = errno;
    note_open(path, fd, error);
    errno = error;
    return fd;
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...) = nullptr;
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const int fd = next_definition(real, "openat")(dir, path, flags, mode);
    const int error = errno;
    if (dir == AT_FDCWD || path[0] == '/') note_open(path, fd, error);
    errno = error;
    return fd;
}

extern "C" int fstat(int fd, struct stat* st) noexcept {
    static int (*real)(int, struct stat*) = nullptr;
    const int result = next_definition(real, "fstat")(fd, st);
    if (is_watched(fd) && result == 0) {
        seen_calls.fstat_called = true;
        seen_calls.file_mode = st->st_mode;
    }
    return result;
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t) = nullptr;
    const ssize_t n = next_definition(real, "write")(fd, data, size);
    if (is_watched(fd)) {
        if (n > 0) seen_calls.written += static_cast<std::size_t>(n);
        if (n < 0) seen_calls.write_error = errno;
    }
    return n;
}

extern "C" int close(int fd) {
    static int (*real)(int) = nullptr;
    if (is_watched(fd)) {
        seen_calls.closed = true;
        watched_fd = -1;
    }
    return next_definition(real, "close")(fd);
}
