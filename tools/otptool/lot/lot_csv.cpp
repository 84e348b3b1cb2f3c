// SPDX-License-Identifier: Apache-2.0
#include "lot_csv.h"

#include "lot_csv_columns.h"

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "csv_field.h"
#include "float_text.h"
#include "input_error.h"
#include "utf8_text.h"
#include "status_bits.h"
#include "format/production_date.h"

namespace tavik::otptool {

namespace {

// The text of a float as a CSV field, by the float's bits, in 24 bytes, so
// that the table (96 KiB) stays in the core's nearest caches from row to
// row. A text longer than a slot holds (some negative ones of 17 digits,
// some with an exponent) is made each time.
struct float_text {
    uint32_t bits;
    uint8_t size;  // 0: an empty slot; no text is empty
    char text[19];
};
static_assert(sizeof(float_text) == 24);
constexpr unsigned kFloatSlotBits = 12;
std::array<float_text, std::size_t{1} << kFloatSlotBits> float_texts{};

// Fibonacci hashing (Knuth, The Art of Computer Programming, vol. 3, 6.4):
// the top bits of the bits times 2^32 over the golden ratio, so that whole
// numbers, whose low bits are all 0, spread over the table too.
std::size_t float_slot(uint32_t bits) { return (bits * 0x9E3779B9u) >> (32 - kFloatSlotBits); }

}  // namespace

void csv_line::text(std::string_view field) {
    separate();
    append_csv_text(*line_, field);
}

void csv_line::integer(long long v) {
    separate();
    char digits[24];
    line_->append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

void csv_line::number(double v) {
    separate();
    if (!std::isfinite(v)) return;
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, v);
    line_->append(digits, static_cast<std::size_t>(end - digits));
}

// A lot repeats the same floats (ratios of 16-bit words, integer gains) from
// row to row, so each one's text is kept in a small table by its bits.
void csv_line::number(float v) {
    separate();
    if (!std::isfinite(v)) return;
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    float_text& slot = float_texts[float_slot(bits)];
    if (slot.size == 0 || slot.bits != bits) {
        char text[kFloatTextSize];
        const auto size = static_cast<std::size_t>(write_float_text(text, v) - text);
        if (size > sizeof slot.text) return void(line_->append(text, size));
        std::memcpy(slot.text, text, size);
        slot.size = static_cast<uint8_t>(size);
        slot.bits = bits;
    }
    line_->append(slot.text, slot.size);
}

void csv_line::hex(const uint8_t* bytes, std::size_t count) {
    separate();
    const std::size_t at = line_->size();
    line_->resize(at + 2 * count);
    write_hex(line_->data() + at, bytes, count);
}

const std::string& lot_csv_header() {
    static const std::string header = [] {
        std::string h;
        for (std::size_t c = 0; c < kLotCsvColumnCount; ++c) h += (h.empty() ? "" : ",") + std::string(kLotCsvColumns[c].name);
        return h;
    }();
    return header;
}

std::string lot_csv_line(const lot_row& row) {
    csv_line line;
    for (std::size_t c = 0; c < kLotCsvColumnCount; ++c) kLotCsvColumns[c].write(line, row);
    return line.finish();
}

namespace {

std::size_t column_named(std::string_view name) {
    std::size_t c = 0;
    while (std::string_view(kLotCsvColumns[c].name) != name) ++c;
    return c;
}

// The column a worker leaves to the parent.
std::size_t golden_set_column() {
    static const std::size_t column = column_named("golden_set");
    return column;
}

std::size_t sha256_column() {
    static const std::size_t column = column_named("sha256");
    return column;
}

}  // namespace

std::optional<std::size_t> append_lot_csv_fields(std::string& out, const lot_row& row, lot_csv_side side) {
    const std::size_t golden = golden_set_column();
    const std::size_t digest = sha256_column();
    csv_line line(out);
    const std::size_t first = side == lot_csv_side::before_golden_set ? 0 : golden + 1;
    const std::size_t end = side == lot_csv_side::before_golden_set ? golden : kLotCsvColumnCount;
    std::optional<std::size_t> digest_at;
    for (std::size_t c = first; c < end; ++c) {
        kLotCsvColumns[c].write(line, row);
        if (c == digest && row.sha256) digest_at = out.size() - kDigestHexSize;
    }
    return digest_at;
}

lot_csv_parts lot_csv_parts_of(const lot_row& row) {
    lot_csv_parts parts;
    append_lot_csv_fields(parts.before, row, lot_csv_side::before_golden_set);
    append_lot_csv_fields(parts.after, row, lot_csv_side::after_golden_set);
    return parts;
}

std::string csv_line_of(std::span<const std::string> fields) {
    csv_line line;
    for (const std::string& f : fields) line.text(f);
    return line.finish();
}

// The last column: the groups of duplicates and the outlier lists a module is in.
constexpr std::string_view kGroupsColumn = "groups";

lot_csv_writer::lot_csv_writer(const std::string& path) : out_(path) {
    out_.write(lot_csv_header() + "," + std::string(kGroupsColumn) + std::string(kCsvLineEnd));
}

void lot_csv_writer::write(const lot_row& row) {
    // Goes through the same two parts as a worker's row, so both kinds of row are joined by one
    // piece of code.
    const lot_csv_parts parts = lot_csv_parts_of(row);
    write(parts.before, row.golden_set, parts.after);
}

void lot_csv_writer::write(std::string_view before, std::optional<uint32_t> golden_set, std::string_view after) {
    line_.assign(before);
    line_ += ',';
    if (golden_set) line_ += std::to_string(*golden_set);
    line_ += ',';
    line_ += after;
    line_ += ',';
    line_ += kCsvLineEnd;
    rows_.append(line_);
}

// A run of rows shorter than this (a few rows between rows in groups) goes
// through the output's buffer, read from the spool a window at a time: a
// copy by the kernel for each would cost two system calls a row.
constexpr std::size_t kKernelCopyFrom = 2048;

void lot_csv_writer::copy_run(int spool, off_t from, std::size_t size) {
    if (size >= kKernelCopyFrom) return out_.copy_from(spool, from, size);
    out_.write(rows_.bytes(static_cast<uint64_t>(from), size));
}

void lot_csv_writer::finish(const group_membership& groups) {
    const int spool = rows_.written();
    off_t run = 0;  // where the run of rows not yet written starts in the spool
    off_t end = 0;  // where row i ends there
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        end += static_cast<off_t>(rows_.length(i));
        const std::string in = groups.of(i);
        if (in.empty()) continue;
        copy_run(spool, run, static_cast<std::size_t>(end - run) - kCsvLineEnd.size());
        line_.clear();
        append_csv_text(line_, in);
        line_ += kCsvLineEnd;
        out_.write(line_);
        run = end;
    }
    copy_run(spool, run, static_cast<std::size_t>(end - run));
    out_.finish();
    finished_ = true;
}

}  // namespace tavik::otptool
