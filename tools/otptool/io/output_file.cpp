// SPDX-License-Identifier: Apache-2.0
#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <limits.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "input_error.h"
#include "parent_descriptors.h"
#include "removal_on_signal.h"

namespace tavik::otptool {

namespace {

// Writes an output to standard output, an open descriptor, a FIFO or device, or a file replaced as
// a whole. resolve_output decides which of these a path means, and both check_outputs, which
// compares outputs before anything is written, and output_stream build on it. A stream for a file
// fills a temporary one beside the target, and commit renames it into place. The first write error
// is kept in error_, silences later writes and is thrown by commit, so a caller must commit to
// learn of it. A file stream destroyed without a commit leaves its target as it was.
class file_descriptor {
public:
    explicit file_descriptor(int fd) : fd_(fd) {}
    ~file_descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller; the destructor then has nothing to close.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string reason_for(int error) {
    switch (error) {
    case ENOENT: return "no such file";
    case EISDIR: return "is a directory";
    case EACCES: return "permission denied";
    case ELOOP: return "too many levels of symbolic links";
    default: return std::strerror(error);
    }
}

input_error cannot_write(const std::string& path, const std::string& why) { return file_error(path, "cannot write: " + why); }

// 0 when every byte went out, or the errno of the write that failed.
int write_all(int fd, std::span<const uint8_t> bytes) {
    // A write may take fewer bytes than asked, so each round goes on from here.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The directory the temporary file goes into must exist and take files:
// name it when not.
void check_directory(const std::string& path, const std::filesystem::path& dir) {
    // Follows symbolic links, so a link to a directory will do.
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT) throw cannot_write(path, "no such directory: " + dir.string());
        throw cannot_write(path, dir.string() + ": " + reason_for(errno));
    }
    if (!S_ISDIR(st.st_mode)) throw cannot_write(path, "not a directory: " + dir.string());
    // Making and renaming an entry needs both write and search permission on the directory.
    if (access(dir.c_str(), W_OK | X_OK) != 0) throw cannot_write(path, dir.string() + ": " + reason_for(errno));
}

// The descriptor a path names by number: /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N; -1 for any other path.
int named_descriptor(const std::string& path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix) || path.size() == prefix.size()) continue;
        long n = 0;
        for (const char c : std::string_view(path).substr(prefix.size())) {
            // "/dev/fd/3" gives 3, while "/dev/fd/3x" is treated as an ordinary path. The bound
            // stops a long row of digits before the number can grow far past an int.
            if (c < '0' || c > '9' || n > INT_MAX / 10) return -1;
            n = n * 10 + (c - '0');
        }
        // With a 64-bit long, 2147483648 gets through the loop, since 214748364 is still allowed
        // there, and is turned away here.
        return n <= INT_MAX ? static_cast<int>(n) : -1;
    }
    return -1;
}

// A link in a sticky folder that anyone may write to (/tmp, a shared
// upload folder) is followed only when it belongs to this user or to the
// folder's owner, as the kernel follows one (fs.protected_symlinks):
// otherwise another user could point a name this user writes at a file only
// this user may change.
void check_link_owner(const std::string& path, const std::string& link, const struct stat& link_st) {
    const std::filesystem::path here(link);
    const std::filesystem::path dir = here.has_parent_path() ? here.parent_path() : ".";
    struct stat dir_st{};
    if (stat(dir.c_str(), &dir_st) != 0) throw cannot_write(path, dir.string() + ": " + reason_for(errno));
    const bool shared = (dir_st.st_mode & S_ISVTX) != 0 && (dir_st.st_mode & S_IWOTH) != 0;
    if (!shared || link_st.st_uid == geteuid() || link_st.st_uid == dir_st.st_uid) return;
    throw cannot_write(path, "a symbolic link of another user (uid " + std::to_string(link_st.st_uid) +
                                 ") in a sticky world-writable folder, not followed: " + link);
}

// The file a chain of symbolic links ends at (the path itself when it is
// no link), with its lstat; `exists` false when nothing is there.
std::string link_end(const std::string& path, struct stat& st, bool& exists) {
    std::string at = path;
    for (int hops = 0; hops <= 40; ++hops) {
        if (lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) throw cannot_write(path, reason_for(errno));
            if (hops > 0) throw cannot_write(path, "a symbolic link to a missing file: " + at);
            exists = false;
            return at;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return at;
        }
        check_link_owner(path, at, st);
        std::string to(PATH_MAX, '\0');
        const ssize_t n = readlink(at.c_str(), to.data(), to.size());
        if (n < 0) throw cannot_write(path, reason_for(errno));
        to.resize(static_cast<std::size_t>(n));
        const std::filesystem::path here(at);
        at = to.starts_with('/') || !here.has_parent_path() ? to : (here.parent_path() / to).string();
    }
    throw cannot_write(path, reason_for(ELOOP));
}

// A FIFO or a device, opened where it is.
int open_in_place(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO nobody reads would wait for a reader.
    file_descriptor fd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0 && errno == ENXIO) throw cannot_write(path, "no process reads this FIFO");
    if (fd.get() < 0) throw cannot_write(path, reason_for(errno));
    // Once a reader is there, write at its pace.
    const int flags = fcntl(fd.get(), F_GETFL);
    // Left non-blocking, a full pipe would make write_all fail with EAGAIN instead of waiting.
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.release();
}

constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

output_target resolve_output(const std::string& path) {
    if (path.empty()) throw input_error("an empty path names no file");
    output_target t;
    struct stat st{};
    if (path == "-" || named_descriptor(path) >= 0) {
        t.fd = path == "-" ? STDOUT_FILENO : named_descriptor(path);
        // "/dev/stdout" and "/dev/fd/1" count as standard output like "-", so their bytes go
        // through the same stdio buffer and stay in order with other text.
        t.how = t.fd == STDOUT_FILENO ? output_target::kind::standard_output : output_target::kind::descriptor;
        // Also tells whether the descriptor is open at all.
        const int flags = fcntl(t.fd, F_GETFL);
        if (flags < 0) throw cannot_write(path, "descriptor " + std::to_string(t.fd) + " is not open");
        if ((flags & O_ACCMODE) == O_RDONLY)
            throw cannot_write(path, "descriptor " + std::to_string(t.fd) + " is open for reading only");
        // The device and inode let check_outputs see that "/dev/fd/3" and a path lead to the same
        // file.
        if (fstat(t.fd, &st) == 0) {
            t.device = st.st_dev;
            t.inode = st.st_ino;
        }
        return t;
    }
    t.file = link_end(path, st, t.exists);
    if (t.exists) {
        if (S_ISDIR(st.st_mode)) throw cannot_write(path, "is a directory");
        t.device = st.st_dev;
        t.inode = st.st_ino;
        // A rename would put a regular file where the FIFO or device stands, so these are opened
        // and written as they are.
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            t.how = output_target::kind::in_place;
            return t;
        }
        if (!S_ISREG(st.st_mode)) throw cannot_write(path, "not a regular file, a FIFO or a device");
    }
    const std::filesystem::path target(t.file);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    // Needed for an existing file as well, because its replacement is first made in this
    // directory.
    check_directory(path, dir);
    if (!t.exists) {
        char canonical[PATH_MAX];
        // A file not yet made has no inode to compare, so its resolved directory and name identify
        // it: "./x" and "x" come out the same.
        if (realpath(dir.c_str(), canonical) == nullptr) throw cannot_write(path, dir.string() + ": " + reason_for(errno));
        t.new_path = (std::filesystem::path(canonical) / target.filename()).string();
    }
    return t;
}

bool is_standard_output(const std::string& path) {
    return path == "-" || named_descriptor(path) == STDOUT_FILENO;
}

void check_outputs(const std::string& command, const std::vector<named_output>& outputs) {
    std::vector<output_target> targets;
    for (const named_output& o : outputs) {
        // An output given no path goes to standard output, and is compared as such below.
        if (!o.named) {
            output_target t;
            t.how = output_target::kind::standard_output;
            targets.push_back(t);
            continue;
        }
        try {
            targets.push_back(resolve_output(o.path));
        } catch (const input_error& e) {
            // The message for an empty path names no file, so the command and option are added;
            // other messages already start with the path.
            if (o.path.empty()) throw input_error(command + ": " + o.option + ": " + e.what());
            throw;
        }
    }
    const auto shown = [&](std::size_t i) { return outputs[i].named ? outputs[i].option + " " + outputs[i].path : outputs[i].option; };
    for (std::size_t i = 0; i < targets.size(); ++i)
        for (std::size_t j = i + 1; j < targets.size(); ++j) {
            const output_target& a = targets[i];
            const output_target& b = targets[j];
            using k = output_target::kind;
            if (a.how == k::standard_output && b.how == k::standard_output)
                throw input_error(command + ": " + shown(i) + " and " + shown(j) +
                                  " would both write to standard output; give " + outputs[j].option + " a file");
            if (!outputs[i].named || !outputs[j].named) continue;
            // Existing files match by device and inode, which also catches hard links; both at 0
            // mean unknown and match nothing. If either file is new the resolved paths are
            // compared, and a new file never matches an existing one, whose new_path is empty.
            const bool same = a.new_path.empty() && b.new_path.empty()
                                  ? a.device == b.device && a.inode == b.inode && (a.device != 0 || a.inode != 0)
                                  : a.new_path == b.new_path;
            if (same) throw input_error(command + ": " + shown(i) + " and " + shown(j) + " name the same file");
        }
}

output_stream::output_stream(const std::string& path) : path_(path) {
    const output_target t = resolve_output(path);
    switch (t.how) {
    case output_target::kind::standard_output: to_stdout_ = true; return;
    case output_target::kind::descriptor:
        fd_ = t.fd;
        owned_ = false;
        return;
    case output_target::kind::in_place:
        fd_ = open_in_place(t.file);
        // A worker holding a FIFO's writing end open would keep its reader from seeing the end.
        kept_ = keep_from_workers(fd_);
        return;
    case output_target::kind::replaced: break;
    }
    target_ = t.file;
    const std::filesystem::path target(t.file);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    // "." + name + ".XXXXXX" within NAME_MAX: a long name is cut.
    const std::string name = target.filename().string().substr(0, NAME_MAX - 8);
    temp_ = (dir / ("." + name + ".XXXXXX")).string();
    const ending_signals_held held;  // made and registered as one step
    // Without a name until it is committed, where the file system allows:
    // then not even SIGKILL can leave it behind.
    fd_ = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    unnamed_ = fd_ >= 0;
    if (!unnamed_) {
        fd_ = mkostemp(temp_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            temp_.clear();
            throw cannot_write(path, reason_for(errno));
        }
        removal_ = remove_on_ending_signal(temp_.c_str(), false);
        if (removal_ < 0) {
            unlink(temp_.c_str());
            temp_.clear();
            throw cannot_write(path, "name too long");
        }
    }
    kept_ = keep_from_workers(fd_);
    if (kept_ < 0) {
        if (!unnamed_) {
            unlink(temp_.c_str());
            forget_removal(removal_);
        }
        temp_.clear();
        throw cannot_write(path, "too many outputs at once");
    }
}

output_stream::~output_stream() {
    forget_kept(kept_);
    if (fd_ >= 0 && owned_) close(fd_);
    if (!unnamed_ && !temp_.empty()) {
        const ending_signals_held held;
        unlink(temp_.c_str());
        forget_removal(removal_);
    }
}

void output_stream::write(std::span<const uint8_t> bytes) {
    if (error_ != 0) return;
    if (to_stdout_) {
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) error_ = errno != 0 ? errno : EIO;
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    if (buffer_.size() >= kBufferSize) flush();
}

void output_stream::write(std::string_view text) { write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }

namespace {

// The errors with which a kernel copy says it cannot copy between these two
// files (other file systems, a pipe or a device, a kernel without the
// call, an output opened for appending), rather than that the copy failed.
bool no_kernel_copy(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

}  // namespace

// copy_file_range first: within one file system it may share the blocks or
// copy on the server; sendfile copies from a file to any file, pipe or
// socket; what neither takes is read and written.
void output_stream::copy_from(int from, off_t offset, std::size_t size) {
    if (error_ != 0 || size == 0) return;
    if (to_stdout_) kernel_copy_ = kernel_copy::none;  // standard output goes through its stream
    else flush();
    while (kernel_copy_ != kernel_copy::none && size > 0) {
        ssize_t n;
        if (kernel_copy_ == kernel_copy::copy_file_range) {
            loff_t at = offset;
            n = ::copy_file_range(from, &at, fd_, nullptr, size, 0);
        } else {
            off_t at = offset;
            n = ::sendfile(fd_, from, &at, size);
        }
        if (n > 0) {
            offset += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && no_kernel_copy(errno)) {
            kernel_copy_ = kernel_copy_ == kernel_copy::copy_file_range ? kernel_copy::sendfile : kernel_copy::none;
            continue;
        }
        error_ = n == 0 ? EIO : errno;  // 0: the file ends before the bytes it was to give
        return;
    }
    // Read into the buffer a block at a time and written from there.
    while (size > 0 && error_ == 0) {
        buffer_.resize(std::min(size, kBufferSize));
        const ssize_t n = pread(from, buffer_.data(), buffer_.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            buffer_.clear();
            error_ = n == 0 ? EIO : errno;
            return;
        }
        buffer_.resize(static_cast<std::size_t>(n));
        offset += n;
        size -= static_cast<std::size_t>(n);
        if (!to_stdout_) {
            flush();
            continue;
        }
        write(std::span<const uint8_t>(buffer_));  // standard output's own buffer takes it
        buffer_.clear();
    }
}

void output_stream::flush() {
    if (error_ == 0 && !buffer_.empty()) error_ = write_all(fd_, buffer_);
    // Emptied after a failure too, so an output that cannot be written does not keep its bytes in
    // memory.
    buffer_.clear();
}

// A replaced file's mode without its set-user-ID and set-group-ID bits (new
// contents are not what was trusted to run with them, as cp drops them too),
// and its owner and group where the process may set them (the owner first:
// a change of owner clears set-id bits). A new file gets the mode the umask
// leaves of 0666.
static int take_attributes(int fd, const std::string& target) {
    struct stat old{};
    if (stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        const mode_t mask = umask(0);
        umask(mask);
        return fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    }
    if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    return fchmod(fd, old.st_mode & 01777) == 0 ? 0 : errno;
}

void output_stream::finish() {
    if (finished_) return;
    finished_ = true;
    if (to_stdout_) {
        if (error_ != 0) throw input_error(std::string("standard output: cannot write: ") + std::strerror(error_));
        check_stdout();
        return;
    }
    flush();
    if (!target_.empty() && error_ == 0) error_ = take_attributes(fd_, target_);
    // An unnamed file stays open: it is named from its descriptor.
    if (!unnamed_) {
        forget_kept(std::exchange(kept_, -1));
        if (owned_ && fd_ >= 0 && close(std::exchange(fd_, -1)) != 0 && error_ == 0) error_ = errno;
        if (!owned_) fd_ = -1;
    }
    if (error_ != 0) throw cannot_write(path_, reason_for(error_));
}

namespace {

// Six random letters and digits in place of the XXXXXX that ends `pattern`.
void fill_in(std::string& pattern) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // No entropy to be had: the time and the process tell names apart well enough to retry.
        const auto mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (static_cast<uint64_t>(getpid()) << 40);
        for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mix >> (8 * i));
    }
    for (std::size_t i = 0; i < sizeof random; ++i)
        pattern[pattern.size() - sizeof random + i] = kLetters[random[i] % (sizeof kLetters - 1)];
}

// Gives the unnamed file `fd` the free name that `pattern` makes; 0 or the
// errno. Linking from the descriptor itself needs CAP_DAC_READ_SEARCH; the
// /proc link to it needs only /proc.
int name_unnamed(int fd, std::string& pattern) {
    const std::string from = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        fill_in(pattern);
        if (linkat(fd, "", AT_FDCWD, pattern.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno == EEXIST) continue;
        if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, pattern.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

void output_stream::commit() {
    finish();
    if (target_.empty()) return;
    const ending_signals_held held;  // named, renamed and closed as one step
    if (unnamed_) {
        if (const int error = name_unnamed(fd_, temp_); error != 0) throw cannot_write(path_, reason_for(error));
        forget_kept(std::exchange(kept_, -1));
        const int closed = close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
        if (closed != 0) {
            unlink(temp_.c_str());
            temp_.clear();
            throw cannot_write(path_, reason_for(closed));
        }
    }
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        if (unnamed_) {
            unlink(temp_.c_str());
            temp_.clear();
        }
        throw cannot_write(path_, reason_for(error));
    }
    if (!unnamed_) forget_removal(removal_);
    temp_.clear();  // renamed: nothing left to remove
}

void commit_outputs(const std::string& command, const std::vector<stream_output>& outputs) {
    std::string committed;
    for (const stream_output& o : outputs) {
        try {
            o.stream->commit();
        } catch (const input_error& e) {
            if (committed.empty()) throw;
            throw input_error(std::string(e.what()) + " (" + command + ": committed before it: " + committed +
                              "; the outputs after it were not)");
        }
        if (o.stream->replaces_file()) committed += (committed.empty() ? "" : ", ") + o.option + " " + o.stream->path();
    }
}

void write_output(const std::string& path, std::span<const uint8_t> bytes) {
    output_stream out(path);
    out.write(bytes);
    out.commit();
}

void write_output(const std::string& path, std::string_view text) {
    write_output(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

namespace {
// The errno of the first write to standard output that failed, kept so that
// a later call's errno does not stand in for it.
int stdout_error = 0;
}  // namespace

void write_stdout(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && stdout_error == 0) stdout_error = errno;
    if (std::ferror(stdout) != 0) check_stdout();
}

void check_stdout() {
    // A stream that failed at an earlier write (std::endl) left that
    // write's errno, the best account of it there is.
    std::cout.flush();
    if (std::cout.fail() && stdout_error == 0) stdout_error = errno;
    errno = 0;
    const bool flush_failed = std::fflush(stdout) != 0;
    if (flush_failed && stdout_error == 0) stdout_error = errno;
    if (!flush_failed && std::ferror(stdout) == 0 && !std::cout.fail()) return;
    const int error = stdout_error;
    std::clearerr(stdout);
    throw input_error(std::string("standard output: cannot write: ") + (error != 0 ? std::strerror(error) : "write error"));
}

}  // namespace tavik::otptool
