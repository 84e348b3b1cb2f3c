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
#include <sys/eventfd.h>
#include <unistd.h>

namespace tavik::host {

namespace {

// RTLD_NEXT continues the symbol search after the object that holds this code. A plain lookup of
// "open" could find the definition at the end of this file, and a forwarded call would then call
// itself without end.
template <typename F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Looked up when first needed (the C library's own start-up may already
// open files) and then kept, so that a measured run does no symbol lookup.
const c_file_calls& calls() {
    // Filled by position, so the order of these lookups has to follow the member order of
    // c_file_calls. The static is initialised once, by whichever comes first: an early file call
    // or bound_at_load.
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

// Null means that calls go straight to the C library. It is initialised statically, so a file call
// made during start-up, before the constructors here have run, already reads a valid null.
file_call_policy* current = nullptr;

// O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared. Testing for any common
// bit would take a plain O_DIRECTORY open for one with a mode and read an argument the caller did
// not pass.
bool needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace

const c_file_calls& c_library() { return calls(); }

// Returns the policy it replaces so that a caller can put it back, as file_call_watch does.
file_call_policy* use_file_call_policy(file_call_policy* policy) {
    file_call_policy* previous = current;
    current = policy;
    return previous;
}

// A path that does not fit is cut short, but watching_ then stays false, so the shortened text
// can't match some other file. The watch becomes the policy last, once its path is ready to
// compare.
file_call_watch::file_call_watch(const std::string& path) {
    const std::size_t n = std::min(path.size(), sizeof path_ - 1);
    std::memcpy(path_, path.data(), n);
    path_[n] = '\0';
    watching_ = path.size() < sizeof path_;
    previous_ = use_file_call_policy(this);
}

// Nested watches have to end in reverse order of their start, or this restores a policy that is
// already gone.
file_call_watch::~file_call_watch() { use_file_call_policy(previous_); }

// The latest matching open replaces the result of the one before, while the byte count in seen_
// keeps adding up. errno means nothing after a success, so 0 is stored then.
void file_call_watch::note_open(const char* path, int fd, int error) {
    if (!watching_ || path == nullptr || std::strcmp(path, path_) != 0) return;
    seen_.opened = true;
    seen_.open_result = fd;
    seen_.open_error = fd < 0 ? error : 0;
    watched_fd_ = fd;
}

int file_call_watch::open(const char* path, int flags, mode_t mode) {
    const int fd = c_library().open(path, flags, mode);
    const int error = errno;
    note_open(path, fd, error);
    errno = error;
    return fd;
}

int file_call_watch::openat(int dir, const char* path, int flags, mode_t mode) {
    const int fd = c_library().openat(dir, path, flags, mode);
    const int error = errno;
    // A relative path under another directory descriptor names a different file even when its text
    // is equal. An absolute path ignores `dir`.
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
    // Short writes add up to the total, and a failure keeps its errno without changing it for the
    // caller.
    if (is_watched(fd)) {
        if (n > 0) seen_.written += static_cast<std::size_t>(n);
        if (n < 0) seen_.write_error = errno;
    }
    return n;
}

int file_call_watch::close(int fd) {
    // The number is forgotten before the real close, because the kernel may give it to an
    // unrelated file straight afterwards.
    if (is_watched(fd)) {
        seen_.closed = true;
        watched_fd_ = -1;
    }
    return c_library().close(fd);
}

// Unlike file_call_watch, this does not install itself; the owner passes it to
// use_file_call_policy.
file_call_memory::file_call_memory(const std::string& path, std::size_t room)
    : room_(std::min(room, kMaxBytes)) {
    const std::size_t n = std::min(path.size(), sizeof path_ - 1);
    std::memcpy(path_, path.data(), n);
    path_[n] = '\0';
    path_fits_ = path.size() < sizeof path_;
    // An eventfd touches no file system; it only holds the number.
    descriptor_ = eventfd(0, EFD_CLOEXEC);
    // Construction goes on without a descriptor; the saved error is what a later open of the path
    // reports.
    descriptor_error_ = descriptor_ < 0 ? errno : 0;
    // umask can only be read by setting it, hence the second call that puts it back.
    creation_mask_ = umask(0);
    umask(creation_mask_);
    owner_ = geteuid();
    group_ = getegid();
}

file_call_memory::~file_call_memory() {
    // Goes directly to the C library: this class's own close would only end the simulated open and
    // leave the eventfd in place.
    if (descriptor_ >= 0) c_library().close(descriptor_);
}

bool file_call_memory::is_path(const char* path) const {
    return path_fits_ && path != nullptr && std::strcmp(path, path_) == 0;
}

int file_call_memory::open(const char* path, int flags, mode_t mode) {
    if (!is_path(path)) return c_library().open(path, flags, mode);
    return open_file(flags, mode);
}

int file_call_memory::openat(int dir, const char* path, int flags, mode_t mode) {
    if ((dir != AT_FDCWD && (path == nullptr || path[0] != '/')) || !is_path(path))
        return c_library().openat(dir, path, flags, mode);
    return open_file(flags, mode);
}

// Noted as the watch notes an open of its path.
int file_call_memory::open_file(int flags, mode_t mode) {
    const int fd = answer_open(flags, mode);
    const int error = errno;
    seen_.opened = true;
    seen_.open_result = fd;
    seen_.open_error = fd < 0 ? error : 0;
    errno = error;
    return fd;
}

// The checks in the order the kernel makes them for a regular file.
int file_call_memory::answer_open(int flags, mode_t mode) {
    const auto fail = [](int error) {
        errno = error;
        return -1;
    };
    if (descriptor_ < 0) return fail(descriptor_error_);
    // There is one reserved descriptor and one offset, so a second open before close is refused.
    if (open_) return fail(EMFILE);
    if ((flags & O_DIRECTORY) != 0 && (flags & O_CREAT) != 0) return fail(EINVAL);  // Linux 6.4 on
    if (!exists_ && (flags & O_CREAT) == 0) return fail(ENOENT);
    if ((flags & O_DIRECTORY) != 0) return fail(ENOTDIR);
    if (exists_ && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return fail(EEXIST);
    // Access mode 3 asks for both permissions and gives a descriptor that
    // neither reads nor writes; O_TRUNC asks for write permission whatever
    // the access mode.
    const int access = flags & O_ACCMODE;
    const bool truncates = (flags & O_TRUNC) != 0;
    const bool wants_read = access != O_WRONLY;
    const bool wants_write = access != O_RDONLY || truncates;
    // Only the owner bits count, since the file belongs to this process's effective user, and user
    // 0 passes regardless. A file left at 0444 refuses O_WRONLY with EACCES. A file being created
    // skips the check, whatever its mode.
    if (exists_ && owner_ != 0 &&
        ((wants_read && (mode_ & S_IRUSR) == 0) || (wants_write && (mode_ & S_IWUSR) == 0)))
        return fail(EACCES);
    if (!exists_) {
        exists_ = true;
        size_ = 0;
        // Mode 0666 under a mask of 022 gives 0644. An existing file keeps its mode.
        mode_ = mode & ~creation_mask_ & 07777;
    }
    if (truncates) size_ = 0;
    open_ = true;
    writable_ = access == O_WRONLY || access == O_RDWR;
    append_ = (flags & O_APPEND) != 0;
    offset_ = 0;
    return descriptor_;
}

int file_call_memory::fstat(int fd, struct stat* st) {
    if (!is_reserved(fd)) return c_library().fstat(fd, st);
    // Between opens the number is still a live eventfd, but it has to look like a closed
    // descriptor.
    if (!open_) {
        errno = EBADF;
        return -1;
    }
    *st = {};
    st->st_mode = S_IFREG | mode_;
    st->st_nlink = 1;
    st->st_uid = owner_;
    st->st_gid = group_;
    st->st_size = static_cast<off_t>(size_);
    st->st_blksize = 4096;
    // Counted in 512-byte units, rounded up: 2048 bytes give 4, one byte gives 1.
    st->st_blocks = static_cast<blkcnt_t>((size_ + 511) / 512);
    seen_.fstat_called = true;
    seen_.file_mode = st->st_mode;
    return 0;
}

ssize_t file_call_memory::write(int fd, const void* data, size_t size) {
    if (!is_reserved(fd)) return c_library().write(fd, data, size);
    if (!open_ || !writable_) {
        errno = EBADF;
        seen_.write_error = EBADF;
        return -1;
    }
    if (append_) offset_ = size_;
    if (size == 0) return 0;
    if (offset_ >= room_) {
        errno = ENOSPC;
        seen_.write_error = ENOSPC;
        return -1;
    }
    // With 2048 bytes of room and the offset at 2000, a write of 100 stores 48 and returns 48; the
    // next one fails with ENOSPC, as on a full disk.
    const std::size_t n = std::min(size, room_ - offset_);
    std::memcpy(bytes_.data() + offset_, data, n);
    offset_ += n;
    // Reopening without O_TRUNC starts again at offset 0, so writing 10 bytes over a 2048-byte
    // file leaves the size at 2048.
    size_ = std::max(size_, offset_);
    seen_.written += n;
    return static_cast<ssize_t>(n);
}

int file_call_memory::fchmod(int fd, mode_t mode) {
    if (!is_reserved(fd)) return c_library().fchmod(fd, mode);
    if (!open_) {
        errno = EBADF;
        return -1;
    }
    // Takes effect for the permission check of the next open; the current descriptor keeps its
    // access.
    mode_ = mode & 07777;
    return 0;
}

int file_call_memory::close(int fd) {
    if (!is_reserved(fd)) return c_library().close(fd);
    if (!open_) {
        errno = EBADF;
        return -1;
    }
    // Content, size and mode stay for a later open, and the eventfd keeps the number reserved
    // until destruction.
    open_ = false;
    seen_.closed = true;
    return 0;
}

}  // namespace tavik::host

using namespace tavik::host;

namespace {

mode_t mode_argument(int flags, va_list args) {
    // Read as int because a mode_t narrower than int is promoted when passed through the ellipsis.
    return needs_mode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (current != nullptr) return current->open(path, flags, mode);
    // Uses calls() and not bound_at_load, which may not be initialised yet when start-up code
    // opens a file.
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

// noexcept here and on fchmod agrees with glibc's declarations; open, write and close are
// cancellation points and are declared without it.
extern "C" int fstat(int fd, struct stat* st) noexcept {
    if (current != nullptr) return current->fstat(fd, st);
    return calls().fstat(fd, st);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    // A policy that wants the real call must use c_library(); calling write by name would come
    // back here and into the policy again.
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
