// SPDX-License-Identifier: Apache-2.0
#include "row_spool.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "input_error.h"
#include "parent_descriptors.h"

namespace tavik::otptool {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

std::string spool_directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

[[noreturn]] void fail(const char* action, int error) {
    throw input_error(std::string("the CSV's rows: cannot ") + action + " a temporary file in " + spool_directory() +
                      ": " + std::strerror(error));
}

// An open file without a name: O_TMPFILE where the file system has it,
// else a named one unlinked at once.
int unnamed_file() {
    const std::string dir = spool_directory();
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/.otptool-rows.XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) fail("make", errno);
    unlink(name.c_str());
    return fd;
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("write", errno);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Reads exactly `size` bytes; false at the end of the file before any.
bool read_all(std::FILE* in, char* data, std::size_t size) {
    const std::size_t got = std::fread(data, 1, size, in);
    if (got == size) return true;
    if (std::ferror(in)) fail("read back", errno);
    if (got == 0) return false;
    fail("read back", EIO);
}

}  // namespace

row_spool::row_spool() : fd_(unnamed_file()), kept_(keep_from_workers(fd_)) {
    if (kept_ < 0) {
        close(fd_);
        throw input_error("the CSV's rows: too many temporary files at once");
    }
    buffer_.reserve(kBufferSize);
}

row_spool::~row_spool() {
    forget_kept(kept_);
    if (fd_ >= 0) close(fd_);
}

void row_spool::append(std::string_view row) {
    const auto length = static_cast<uint32_t>(row.size());
    buffer_.append(reinterpret_cast<const char*>(&length), sizeof length);
    buffer_.append(row);
    ++rows_;
    if (buffer_.size() >= kBufferSize) flush();
}

void row_spool::flush() {
    write_all(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
}

void row_spool::for_each(const std::function<void(std::string_view, std::size_t)>& take) {
    flush();
    if (lseek(fd_, 0, SEEK_SET) != 0) fail("read back", errno);
    const int copy = dup(fd_);
    std::FILE* in = copy < 0 ? nullptr : fdopen(copy, "r");
    if (in == nullptr) fail("read back", errno);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(in, std::fclose);
    std::setvbuf(in, nullptr, _IOFBF, kBufferSize);
    std::string row;
    for (std::size_t i = 0;; ++i) {
        uint32_t length = 0;
        if (!read_all(in, reinterpret_cast<char*>(&length), sizeof length)) break;
        row.resize(length);
        if (length > 0 && !read_all(in, row.data(), length)) fail("read back", EIO);
        take(row, i);
    }
}

}  // namespace tavik::otptool
