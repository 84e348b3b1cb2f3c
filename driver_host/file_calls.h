// SPDX-License-Identifier: Apache-2.0
// The driver's POSIX file calls (open, openat, fstat, write, fchmod, close)
// as the program that loads it defines them: the one interposer of the
// driver host, with a swappable policy, as the platform sink is for the log
// and the properties.
//
// A program that links tavik::driver_file_calls defines the six calls and
// must export them (ENABLE_EXPORTS, and host_exports.map to export nothing
// else) so that the driver's calls bind to them.
// Each call goes to the policy in use; with none, and for every call a
// policy does not take, it goes on to the C library's own call (found with
// dlsym(RTLD_NEXT, ...) at load time, never the raw system call: glibc's
// struct stat is not the kernel's on 32-bit ARM). The calls allocate
// nothing: they run inside every open and write of the program, the C
// library's and the sanitizer's included.
//
// Policies: file_call_watch notes what the calls did to one path (otptool
// learns what the export did without reading the log); a test's policy
// injects a fault; the benchmarks' policy answers at once (a stub).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace tavik::host {

// The C library's own calls.
struct c_file_calls {
    int (*open)(const char*, int, ...);
    int (*openat)(int, const char*, int, ...);
    int (*fstat)(int, struct stat*);
    ssize_t (*write)(int, const void*, size_t);
    int (*fchmod)(int, mode_t);
    int (*close)(int);
};
const c_file_calls& c_library();

// Each member takes one call; the defaults go on to the C library.
class file_call_policy {
public:
    virtual ~file_call_policy() = default;
    virtual int open(const char* path, int flags, mode_t mode) { return c_library().open(path, flags, mode); }
    virtual int openat(int dir, const char* path, int flags, mode_t mode) {
        return c_library().openat(dir, path, flags, mode);
    }
    virtual int fstat(int fd, struct stat* st) { return c_library().fstat(fd, st); }
    virtual ssize_t write(int fd, const void* data, size_t size) { return c_library().write(fd, data, size); }
    virtual int fchmod(int fd, mode_t mode) { return c_library().fchmod(fd, mode); }
    virtual int close(int fd) { return c_library().close(fd); }
};

// Installs `policy` for every later call (nullptr: none); the policy must
// outlive its use. Returns the one it replaces.
file_call_policy* use_file_call_policy(file_call_policy* policy);

struct file_calls_seen {
    bool opened = false;       // an open of the path was called
    int open_result = -1;      // its descriptor, or -1
    int open_error = 0;        // its errno when it failed
    bool fstat_called = false; // fstat on that descriptor
    uint32_t file_mode = 0;    // the st_mode fstat reported
    std::size_t written = 0;   // the bytes the writes on that descriptor reported
    int write_error = 0;       // the errno of a write that failed
    bool closed = false;       // the descriptor was closed
};

// The watching policy: notes the calls on `path` and on the descriptor its
// open returned, for its lifetime, and lets every call go on. The host
// watches only around the driver's decode operation, so nothing else the
// program does is taken for the driver's.
class file_call_watch : public file_call_policy {
public:
    explicit file_call_watch(const std::string& path);
    ~file_call_watch() override;
    file_call_watch(const file_call_watch&) = delete;
    file_call_watch& operator=(const file_call_watch&) = delete;

    // What was seen so far.
    file_calls_seen seen() const { return seen_; }

    int open(const char* path, int flags, mode_t mode) override;
    int openat(int dir, const char* path, int flags, mode_t mode) override;
    int fstat(int fd, struct stat* st) override;
    ssize_t write(int fd, const void* data, size_t size) override;
    int close(int fd) override;

private:
    void note_open(const char* path, int fd, int error);
    bool is_watched(int fd) const { return fd >= 0 && fd == watched_fd_; }
    static constexpr std::size_t kPathMax = 4096;
    char path_[kPathMax];
    bool watching_;
    int watched_fd_ = -1;
    file_calls_seen seen_;
    file_call_policy* previous_;
};

}  // namespace tavik::host
