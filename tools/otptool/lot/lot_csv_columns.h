// SPDX-License-Identifier: Apache-2.0
// The lot CSV's columns as one table that the writer and the reader share:
// each column's name, how its field is written from a row, and how a row is
// filled from its field. A column added here is written, read back and
// checked in the header by --from-csv, one entry each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lot_row.h"

namespace tavik::otptool {

// The format of the lot CSV, in the column of its own (the first) of every
// row. A reader refuses another.
inline constexpr std::string_view kLotCsvFormat = "otptool-lot-csv/1";

// The end of every line of the lot CSV (RFC 4180).
inline constexpr std::string_view kCsvLineEnd = "\r\n";

// One line of fields, RFC 4180: its own, or appended to a caller's buffer.
class csv_line {
public:
    csv_line() = default;
    explicit csv_line(std::string& into) : line_(&into) {}
    csv_line(const csv_line&) = delete;
    csv_line& operator=(const csv_line&) = delete;

    void text(std::string_view field);
    void empty() { separate(); }
    void integer(long long v);
    void number(double v);  // as decode --json writes a double
    void number(float v);   // as decode --json writes a float the driver computed
    void hex(const uint8_t* bytes, std::size_t count);
    std::string finish() { return std::move(*line_) + std::string(kCsvLineEnd); }

private:
    void separate() {
        if (fields_++ > 0) *line_ += ',';
    }
    std::string own_;
    std::string* line_ = &own_;
    std::size_t fields_ = 0;
};

// A field that does not hold what its column takes. The reader adds where.
struct csv_field_error {
    std::string problem;
};

struct csv_column {
    const char* name;
    void (*write)(csv_line& line, const lot_row& row);
    // `field` as read, quotes taken off; empty for an empty field.
    void (*read)(std::string_view field, lot_row& row);
};

extern const csv_column kLotCsvColumns[];
extern const std::size_t kLotCsvColumnCount;

}  // namespace tavik::otptool
