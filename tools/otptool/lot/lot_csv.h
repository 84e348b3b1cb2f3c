// SPDX-License-Identifier: Apache-2.0
// The lot's rows as CSV (RFC 4180: CRLF line ends, a field quoted when it
// holds a comma, a quote, CR or LF, quotes doubled), written as the images
// are decoded. tools/otptool/README.md lists the columns.
#pragma once

#include <span>
#include <string>

#include "lot_row.h"
#include "output_file.h"

namespace tavik::otptool {

// The header line's fields, comma-separated, without the line end.
const std::string& lot_csv_header();

// One row's line, CRLF included.
std::string lot_csv_line(const lot_row& row);

// A line of text fields by the same rules (the reject list's rows), CRLF included.
std::string csv_line_of(std::span<const std::string> fields);

// Streams the header and the rows to `path` as every otptool output is
// written ("-": standard output; a FIFO or device in place; otherwise a
// temporary file renamed over it by finish()). A writer destroyed before
// finish() leaves no file behind.
class lot_csv_writer {
public:
    explicit lot_csv_writer(const std::string& path);
    void write(const lot_row& row);
    // Throws input_error when anything could not be written.
    void finish();

private:
    output_stream out_;
};

}  // namespace tavik::otptool
