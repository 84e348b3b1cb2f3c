// SPDX-License-Identifier: Apache-2.0
// The CSV's rows held on disk while the lot is decoded, until the lot's
// analysis has named each module's groups: an unnamed temporary file (where
// the scratch export directory goes, export_directory.h: $TMPDIR, else a
// memory file system, else /tmp) that no signal can leave behind, since it has no
// name from the moment it is opened, and that no worker process holds.
// Each row is kept with its length, so that no byte of a row marks its end.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavik::otptool {

class row_spool {
public:
    row_spool();  // throws input_error when no temporary file can be made
    ~row_spool();
    row_spool(const row_spool&) = delete;
    row_spool& operator=(const row_spool&) = delete;

    void append(std::string_view row);
    std::size_t size() const { return rows_; }
    // Every row in the order appended, with its index. Throws input_error
    // when the file cannot be written or read back.
    void for_each(const std::function<void(std::string_view, std::size_t)>& take);

private:
    void flush();

    int fd_ = -1;
    int kept_ = -1;  // the descriptor's registration, closed in worker processes
    std::string buffer_;
    std::size_t rows_ = 0;
};

}  // namespace tavik::otptool
