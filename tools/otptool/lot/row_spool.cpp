// SPDX-License-Identifier: Apache-2.0
#include "row_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "export_directory.h"
#include "input_error.h"
#include "parent_descriptors.h"

namespace tavik::otptool {

namespace {

// Spools rows through a 1 MiB memory buffer into one unnamed temporary file. Each row is stored as
// a four-byte length in native byte order followed by its bytes, so a row of 5 bytes takes 9.
// Reading back first flushes the buffer, then rewinds and walks the records from the start. System
// call failures end in one input_error that names the directory.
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
    // Where O_TMPFILE fails, for whatever reason, the named file below is tried before giving up.
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/.otptool-rows.XXXXXX";
    // mkostemp writes the chosen name over the six X's, so the string must be modifiable.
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
    if (row.size() > UINT32_MAX) throw input_error("the CSV's rows: a row of " + std::to_string(row.size()) + " bytes");
    lengths_.push_back(static_cast<uint32_t>(row.size()));
    buffer_.append(row);
    if (buffer_.size() >= kBufferSize) flush();
}

void row_spool::flush() {
    write_all(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
}

int row_spool::written() {
    flush();
    return fd_;
}

std::string_view row_spool::bytes(uint64_t offset, std::size_t size) {
    if (offset < window_at_ || offset + size > window_at_ + buffer_.size()) {
        window_at_ = offset;
        buffer_.resize(std::max(size, kBufferSize));
        std::size_t have = 0;
        while (have < size) {
            const ssize_t n = pread(fd_, buffer_.data() + have, buffer_.size() - have, static_cast<off_t>(offset + have));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("read back", errno);
            if (n == 0) fail("read back", EIO);  // the file ends before the rows it was given
            have += static_cast<std::size_t>(n);
        }
        buffer_.resize(have);
    }
    return std::string_view(buffer_).substr(static_cast<std::size_t>(offset - window_at_), size);
}

}  // namespace tavik::otptool
