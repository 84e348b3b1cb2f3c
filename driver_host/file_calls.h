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
// learns what the export did without reading the log); file_call_memory
// holds the file at one path in memory (a batch, which needs the export only
// as the driver sees it); a test's policy injects a fault; the benchmarks'
// policy answers at once (a stub).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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

// Puts `policy` in use for its own lifetime, then the one it replaced again.
class file_call_policy_in_use {
public:
    explicit file_call_policy_in_use(file_call_policy& policy) : previous_(use_file_call_policy(&policy)) {}
    ~file_call_policy_in_use() { use_file_call_policy(previous_); }
    file_call_policy_in_use(const file_call_policy_in_use&) = delete;
    file_call_policy_in_use& operator=(const file_call_policy_in_use&) = delete;

private:
    file_call_policy* previous_;
};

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

// The memory policy: the file at `path` lives in this object instead of on
// a file system, for as long as the object does (from one decode to the
// next, as a file on disk would). The calls on the path (open, or openat
// from the working directory or with an absolute path) and on the
// descriptor its open returned are answered as a local file system answers
// them for a regular file the program owns; every other call goes on to the
// C library, and none of the path's ever does. The calls are noted as the
// watch notes them. Install it around the decode (file_call_policy_in_use).
//
// What the answers keep of a real file:
// - open: one open at a time (a second fails with EMFILE; every open fails
//   with the reason when no descriptor could be reserved); O_DIRECTORY with
//   O_CREAT fails with EINVAL; a missing file without O_CREAT with ENOENT;
//   O_DIRECTORY (and so O_TMPFILE) on the file with ENOTDIR; O_CREAT |
//   O_EXCL on it with EEXIST; an open whose access (O_TRUNC counts as a
//   write) the owner bits refuse with EACCES, unless the program runs as
//   root. O_TRUNC empties the file. A new file takes the mode given, less
//   the file-creation mask as it was when the policy was made (the mask
//   and the program's user and group are taken then). Access mode
//   3 gives a descriptor that neither reads nor writes. The descriptor is a
//   real one the policy holds for its lifetime, so that no other file of
//   the program can have its number.
// - fstat: a regular file (S_IFREG | the mode), its size, one link, owned by
//   the program's effective user and group.
// - write: at the file offset (at the end with O_APPEND); EBADF on a
//   descriptor opened read-only. The file holds at most `room` bytes, as a
//   full file system would: a write that reaches past it writes what fits
//   (a short write), one that starts there fails with ENOSPC.
// - fchmod: the permission bits (07777) of the mode given.
// - close: the descriptor is released.
// The reserved descriptor, while the file is not open, is a closed one: a
// call on it fails with EBADF.
class file_call_memory : public file_call_policy {
public:
    static constexpr std::size_t kMaxBytes = 4096;  // the export's 2048 bytes, twice over

    // `room`: at most kMaxBytes.
    explicit file_call_memory(const std::string& path, std::size_t room = kMaxBytes);
    ~file_call_memory() override;
    file_call_memory(const file_call_memory&) = delete;
    file_call_memory& operator=(const file_call_memory&) = delete;

    // What the calls did since the policy was made or forget_seen() last ran.
    file_calls_seen seen() const { return seen_; }
    void forget_seen() { seen_ = {}; }

    // The file as the calls left it: whether it exists, its bytes, its
    // permission bits.
    bool exists() const { return exists_; }
    std::span<const unsigned char> contents() const { return std::span(bytes_).first(size_); }
    mode_t mode() const { return mode_; }

    int open(const char* path, int flags, mode_t mode) override;
    int openat(int dir, const char* path, int flags, mode_t mode) override;
    int fstat(int fd, struct stat* st) override;
    ssize_t write(int fd, const void* data, size_t size) override;
    int fchmod(int fd, mode_t mode) override;
    int close(int fd) override;

private:
    bool is_path(const char* path) const;
    bool is_reserved(int fd) const { return fd >= 0 && fd == descriptor_; }
    int open_file(int flags, mode_t mode);
    int answer_open(int flags, mode_t mode);
    static constexpr std::size_t kPathMax = 4096;
    char path_[kPathMax];
    bool path_fits_;
    int descriptor_ = -1;      // reserved for the file's opens
    int descriptor_error_ = 0; // the errno when none could be reserved
    mode_t creation_mask_ = 0;
    uid_t owner_ = 0;  // the effective user and group, taken once: the answers make no system call
    gid_t group_ = 0;
    std::size_t room_;
    std::array<unsigned char, kMaxBytes> bytes_{};
    std::size_t size_ = 0;
    bool exists_ = false;
    mode_t mode_ = 0;
    bool open_ = false;
    bool writable_ = false;
    bool append_ = false;
    std::size_t offset_ = 0;
    file_calls_seen seen_;
};

}  // namespace tavik::host
