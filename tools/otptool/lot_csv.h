// The lot's rows as CSV (RFC 4180: CRLF line ends, a field quoted when it
// holds a comma, a quote, CR or LF, quotes doubled), written as the images
// are decoded. tools/otptool/README.md lists the columns.
#pragma once

#include <cstdio>
#include <string>

#include "lot_row.h"

namespace tavik::otptool {

// The header line's fields, comma-separated, without the line end.
const std::string& lot_csv_header();

// One row's line, CRLF included.
std::string lot_csv_line(const lot_row& row);

// Streams the header and the rows to standard output ("-") or to a file,
// which is written as a temporary file beside it and renamed over it by
// finish(); a writer destroyed before finish() leaves no file behind.
class lot_csv_writer {
public:
    explicit lot_csv_writer(const std::string& path);
    ~lot_csv_writer();
    lot_csv_writer(const lot_csv_writer&) = delete;
    lot_csv_writer& operator=(const lot_csv_writer&) = delete;

    void write(const lot_row& row);
    // Throws input_error when anything could not be written.
    void finish();

private:
    void put(const std::string& text);
    std::string path_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    int error_ = 0;
};

}  // namespace tavik::otptool
