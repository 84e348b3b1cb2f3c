// SPDX-License-Identifier: Apache-2.0
// The lot's rows as CSV (RFC 4180: CRLF line ends, a field quoted when it
// holds a comma, a quote, CR or LF, quotes doubled; text fields neutralised
// against spreadsheet formulas, csv_field.h), written as the images are
// decoded. tools/otptool/README.md lists the columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <string>

#include "capped_lists.h"
#include "lot_row.h"
#include "output_file.h"
#include "row_spool.h"

namespace tavik::otptool {

// The header line's fields, comma-separated, without the line end.
const std::string& lot_csv_header();

// One row's line, CRLF included, without its groups.
std::string lot_csv_line(const lot_row& row);

// One row's fields without its line end and its groups, in two parts: those
// before the golden set and those after it. A worker makes them before the
// lot numbers the golden sets.
struct lot_csv_parts {
    std::string before, after;
};
lot_csv_parts lot_csv_parts_of(const lot_row& row);
// One of the two parts, appended to `out` (a worker's record); where in
// `out` the row's SHA-256 went, when it is in this part, so that a digest
// made behind the run (lot_row::sha256_behind) is written over it later.
enum class lot_csv_side { before_golden_set, after_golden_set };
inline constexpr std::size_t kDigestHexSize = 64;
std::optional<std::size_t> append_lot_csv_fields(std::string& out, const lot_row& row, lot_csv_side side);

// A line of text fields by the same rules (the reject list's rows), CRLF included.
std::string csv_line_of(std::span<const std::string> fields);

// Writes the header and the rows to `path` as every otptool output is
// written ("-": standard output; a FIFO or device in place; otherwise a
// temporary file renamed over it when the stream is committed). The rows
// are held in a row_spool as the images are decoded, each as its line with
// its groups (the last column) empty, which only the whole lot tells, and
// written by finish(): the runs of rows in no group copied from the spool
// as they are, a row in a group with its groups put in. A writer destroyed before its stream is committed leaves no
// file behind.
class lot_csv_writer {
public:
    explicit lot_csv_writer(const std::string& path);
    void write(const lot_row& row);
    // A row made by lot_csv_parts_of, and its golden set's number.
    void write(std::string_view before, std::optional<uint32_t> golden_set, std::string_view after);
    // Every row written out, the file not yet in place. Throws input_error
    // when anything could not be written. May run on a thread of its own,
    // the writer left alone until it returns.
    void finish(const group_membership& groups);
    bool finished() const { return finished_; }
    output_stream& stream() { return out_; }

private:
    // Bytes of the spool from `from` to the output: by the kernel when
    // they are many, else through the output's buffer.
    void copy_run(int spool, off_t from, std::size_t size);

    output_stream out_;
    bool finished_ = false;
    row_spool rows_;
    std::string line_;
};

}  // namespace tavik::otptool
