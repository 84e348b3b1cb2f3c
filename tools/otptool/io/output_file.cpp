// SPDX-License-Identifier: Apache-2.0
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "input_error.h"

namespace tavik::otptool {

namespace {

class file_descriptor {
public:
    explicit file_descriptor(int fd) : fd_(fd) {}
    ~file_descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string reason_for(int error) {
    switch (error) {
    case ENOENT: return "no such file";
    case EISDIR: return "is a directory";
    case EACCES: return "permission denied";
    default: return std::strerror(error);
    }
}

input_error cannot_write(const std::string& path, const std::string& why) { return file_error(path, "cannot write: " + why); }

// 0 when every byte went out, or the errno of the write that failed.
int write_all(int fd, std::span<const uint8_t> bytes) {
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

// The directory the temporary file goes into must exist: name it when not.
void check_directory(const std::string& path, const std::filesystem::path& dir) {
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT) throw cannot_write(path, "no such directory: " + dir.string());
        throw cannot_write(path, dir.string() + ": " + reason_for(errno));
    }
    if (!S_ISDIR(st.st_mode)) throw cannot_write(path, "not a directory: " + dir.string());
}

// A FIFO or a device, opened where it is.
int open_in_place(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO nobody reads would wait for a reader.
    file_descriptor fd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0 && errno == ENXIO) throw cannot_write(path, "no process reads this FIFO");
    if (fd.get() < 0) throw cannot_write(path, reason_for(errno));
    // Once a reader is there, write at its pace.
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.release();
}

constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

output_stream::output_stream(const std::string& path) : path_(path) {
    if (path == "-") {
        to_stdout_ = true;
        return;
    }
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw cannot_write(path, "is a directory");
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            fd_ = open_in_place(path);
            return;
        }
    }
    const std::filesystem::path target(path);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    check_directory(path, dir);
    temp_ = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = mkstemp(temp_.data());
    if (fd_ < 0) {
        temp_.clear();
        throw cannot_write(path, reason_for(errno));
    }
}

output_stream::~output_stream() {
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

void output_stream::write(std::span<const uint8_t> bytes) {
    if (error_ != 0) return;
    if (to_stdout_) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) error_ = errno != 0 ? errno : EIO;
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    if (buffer_.size() >= kBufferSize) flush();
}

void output_stream::write(std::string_view text) { write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }

void output_stream::flush() {
    if (error_ == 0 && !buffer_.empty()) error_ = write_all(fd_, buffer_);
    buffer_.clear();
}

void output_stream::commit() {
    if (to_stdout_) {
        if (error_ != 0) throw input_error(std::string("standard output: cannot write: ") + std::strerror(error_));
        check_stdout();
        return;
    }
    flush();
    if (!temp_.empty() && error_ == 0) {
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd_, 0666 & ~mask) != 0) error_ = errno;
    }
    if (close(std::exchange(fd_, -1)) != 0 && error_ == 0) error_ = errno;
    if (!temp_.empty() && error_ == 0 && rename(temp_.c_str(), path_.c_str()) != 0) error_ = errno;
    if (error_ != 0) throw cannot_write(path_, reason_for(error_));
    temp_.clear();  // renamed: nothing left to remove
}

void write_output(const std::string& path, std::span<const uint8_t> bytes) {
    output_stream out(path);
    out.write(bytes);
    out.commit();
}

void write_output(const std::string& path, std::string_view text) {
    write_output(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void write_stdout(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout) != 0) check_stdout();
}

void check_stdout() {
    std::cout.flush();
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || std::cout.fail();
    if (!failed) return;
    const int error = errno;
    std::clearerr(stdout);
    throw input_error(std::string("standard output: cannot write: ") + (error != 0 ? std::strerror(error) : "write error"));
}

}  // namespace tavik::otptool
