// SPDX-License-Identifier: Apache-2.0
// The CSV's rows held on disk while the lot is decoded, until the lot's
// analysis has named each module's groups: an unnamed temporary file (where
// the scratch export directory goes, export_directory.h: $TMPDIR, else a
// memory file system, else /tmp) that no signal can leave behind, since it has no
// name from the moment it is opened, and that no worker process holds.
// The rows lie in the file one after the other, as they are given; each
// one's length is kept in memory (4 bytes a row), so that no byte of a row
// marks its end and a run of rows can be copied out of the file as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::otptool {

class row_spool {
public:
    row_spool();  // throws input_error when no temporary file can be made
    ~row_spool();
    row_spool(const row_spool&) = delete;
    row_spool& operator=(const row_spool&) = delete;

    // Throws input_error when the file cannot be written.
    void append(std::string_view row);
    std::size_t size() const { return lengths_.size(); }
    std::size_t length(std::size_t row) const { return lengths_[row]; }
    // Every row appended in the file, the first at byte 0: its descriptor,
    // open for reading. Throws input_error when the file cannot be written.
    int written();
    // Once written: `size` bytes of the file from `offset`, read through a
    // window of a megabyte that moves forward as it is asked for bytes
    // past its end. Valid until the next call. Throws input_error when the
    // file cannot be read or ends before them.
    std::string_view bytes(uint64_t offset, std::size_t size);

private:
    void flush();

    int fd_ = -1;
    int kept_ = -1;  // the descriptor's registration, closed in worker processes
    std::string buffer_;  // the rows not yet written; once written, the window read
    uint64_t window_at_ = 0;  // where the window read begins in the file
    std::vector<uint32_t> lengths_;
};

}  // namespace tavik::otptool
