// SPDX-License-Identifier: Apache-2.0
// The six file calls, each handed to the policy in use or else to the C
// library. No allocation and no other call here.
#undef _FORTIFY_SOURCE
#include "file_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace tavik::host {

namespace {

// RTLD_NEXT searches the objects after this one, so the result is the C library's function and not
// the definition at the end of this file, which would call itself without end.
template <typename F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Looked up when first needed (the C library's own start-up may already
// open files) and then kept, so that a measured run does no symbol lookup.
const c_file_calls& calls() {
    static const c_file_calls c = {
        next_definition<int (*)(const char*, int, ...)>("open"),
        next_definition<int (*)(int, const char*, int, ...)>("openat"),
        next_definition<int (*)(int, struct stat*)>("fstat"),
        next_definition<ssize_t (*)(int, const void*, size_t)>("write"),
        next_definition<int (*)(int, mode_t)>("fchmod"),
        next_definition<int (*)(int)>("close"),
    };
    return c;
}

// Bound at load time, before main.
[[maybe_unused]] const c_file_calls& bound_at_load = calls();

// Null sends each call straight to the C library; the six definitions below test it every time.
file_call_policy* current = nullptr;

// O_TMPFILE shares a bit with O_DIRECTORY, so all its bits must match: a plain O_DIRECTORY open
// passes no mode, and reading one would be undefined.
bool needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace

const c_file_calls& c_library() { return calls(); }

file_call_policy* use_file_call_policy(file_call_policy* policy) {
    file_call_policy* previous = current;
    current = policy;
    return previous;
}

// A path of 4096 bytes or more does not fit with its terminator; it is stored cut short and
// watching_ stays false, so the cut text can never match some other file. The policy is installed
// last, once the fields it reads are set.
file_call_watch::file_call_watch(const std::string& path) {
    const std::size_t n = std::min(path.size(), sizeof path_ - 1);
    std::memcpy(path_, path.data(), n);
    path_[n] = '\0';
    watching_ = path.size() < sizeof path_;
    previous_ = use_file_call_policy(this);
}

// Puts back the policy found at construction, so nested watches must end in reverse order of their
// creation.
file_call_watch::~file_call_watch() { use_file_call_policy(previous_); }

void file_call_watch::note_open(const char* path, int fd, int error) {
    // The comparison is literal: the same file opened under another spelling of its path is not
    // noted.
    if (!watching_ || path == nullptr || std::strcmp(path, path_) != 0) return;
    seen_.opened = true;
    seen_.open_result = fd;
    seen_.open_error = fd < 0 ? error : 0;
    // A later open of the same path replaces the descriptor watched; a failed one leaves -1, which
    // is_watched never accepts.
    watched_fd_ = fd;
}

int file_call_watch::open(const char* path, int flags, mode_t mode) {
    const int fd = c_library().open(path, flags, mode);
    // Saved before the bookkeeping and restored after it, so the caller sees the errno of the real
    // call.
    const int error = errno;
    note_open(path, fd, error);
    errno = error;
    return fd;
}

int file_call_watch::openat(int dir, const char* path, int flags, mode_t mode) {
    const int fd = c_library().openat(dir, path, flags, mode);
    const int error = errno;
    // A relative path under another directory descriptor may name a different file even if the
    // text is equal; an absolute path ignores dir.
    if (dir == AT_FDCWD || path[0] == '/') note_open(path, fd, error);
    errno = error;
    return fd;
}

int file_call_watch::fstat(int fd, struct stat* st) {
    const int result = c_library().fstat(fd, st);
    if (is_watched(fd) && result == 0) {
        seen_.fstat_called = true;
        seen_.file_mode = st->st_mode;
    }
    return result;
}

ssize_t file_call_watch::write(int fd, const void* data, size_t size) {
    const ssize_t n = c_library().write(fd, data, size);
    if (is_watched(fd)) {
        // Adds what was accepted, not what was asked for: a write of 5000 bytes that returns 4096,
        // then one of 904, gives 5000.
        if (n > 0) seen_.written += static_cast<std::size_t>(n);
        if (n < 0) seen_.write_error = errno;
    }
    return n;
}

int file_call_watch::close(int fd) {
    // Forgotten before the real close, since the kernel may hand the same number to the next open,
    // whose writes would then be counted here.
    if (is_watched(fd)) {
        seen_.closed = true;
        watched_fd_ = -1;
    }
    return c_library().close(fd);
}

}  // namespace tavik::host

using namespace tavik::host;

namespace {

// Reads the optional argument only when the flags promise one, and as int because narrower types
// are promoted when passed through an ellipsis.
mode_t mode_argument(int flags, va_list args) {
    return needs_mode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

// A policy reaches the real call through c_library(), not through this name, so forwarding does
// not come back here.
extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (current != nullptr) return current->open(path, flags, mode);
    return calls().open(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (current != nullptr) return current->openat(dir, path, flags, mode);
    return calls().openat(dir, path, flags, mode);
}

extern "C" int fstat(int fd, struct stat* st) noexcept {
    if (current != nullptr) return current->fstat(fd, st);
    return calls().fstat(fd, st);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    if (current != nullptr) return current->write(fd, data, size);
    return calls().write(fd, data, size);
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
    if (current != nullptr) return current->fchmod(fd, mode);
    return calls().fchmod(fd, mode);
}

extern "C" int close(int fd) {
    if (current != nullptr) return current->close(fd);
    return calls().close(fd);
}
