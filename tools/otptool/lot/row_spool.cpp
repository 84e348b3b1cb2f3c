// SPDX-License-Identifier: Apache-2.0
#include "row_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "export_directory.h"
#include "input_error.h"
#include "parent_descriptors.h"

namespace tavik::otptool {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// Where the scratch export directory goes: a memory file system when there
// is one, so that the rows cost no disk writes.
std::string spool_directory() { return scratch_base(); }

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

// The file read back in blocks of the buffer's size, each row taken where
// it lies in the block; a row cut by the block's end is moved to the front
// and the rest read after it.
void row_spool::for_each(const std::function<void(std::string_view, std::size_t)>& take) {
    flush();
    if (lseek(fd_, 0, SEEK_SET) != 0) fail("read back", errno);
    std::string& block = buffer_;
    std::size_t next = 0;  // the first row not yet taken
    for (std::size_t i = 0;;) {
        std::size_t needed = sizeof(uint32_t);  // the bytes from `next` the next row takes
        while (block.size() - next >= sizeof(uint32_t)) {
            uint32_t length = 0;
            std::memcpy(&length, block.data() + next, sizeof length);
            needed = sizeof length + length;
            if (block.size() - next < needed) break;
            take(std::string_view(block.data() + next + sizeof length, length), i++);
            next += needed;
            needed = sizeof(uint32_t);
        }
        block.erase(0, next);
        next = 0;
        const std::size_t have = block.size();
        block.resize(std::max(have + kBufferSize, needed));
        ssize_t n;
        do n = read(fd_, block.data() + have, block.size() - have);
        while (n < 0 && errno == EINTR);
        if (n < 0) fail("read back", errno);
        block.resize(have + static_cast<std::size_t>(n));
        if (n > 0) continue;
        block.clear();
        if (have > 0) fail("read back", EIO);  // the file ends inside a row
        return;
    }
}

}  // namespace tavik::otptool
