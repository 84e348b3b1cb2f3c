// SPDX-License-Identifier: Apache-2.0
#include "lot_csv.h"

#include "lot_csv_columns.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "decode_document.h"
#include "input_error.h"
#include "utf8_text.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

// The text of a float as a CSV field, by the float's bits.
struct float_text {
    uint32_t bits;
    bool used;
    uint8_t size;
    char text[40];
};
std::array<float_text, 4093> float_texts{};

}  // namespace

void csv_line::text(std::string_view field) {
    separate();
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        line_ += field;
        return;
    }
    line_ += '"';
    for (const char c : field) {
        if (c == '"') line_ += '"';
        line_ += c;
    }
    line_ += '"';
}

void csv_line::integer(long long v) {
    separate();
    line_ += std::to_string(v);
}

void csv_line::number(double v) {
    separate();
    if (!std::isfinite(v)) return;
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, v);
    line_.append(digits, static_cast<std::size_t>(end - digits));
}

// A lot repeats the same floats (ratios of 16-bit words, integer gains) from
// row to row, so each one's text is kept in a small table by its bits.
void csv_line::number(float v) {
    if (!std::isfinite(v)) return empty();
    float_text& slot = float_texts[std::bit_cast<uint32_t>(v) % std::size(float_texts)];
    if (!slot.used || slot.bits != std::bit_cast<uint32_t>(v)) {
        const char* end = nlohmann::detail::to_chars(slot.text, slot.text + sizeof slot.text, shortest_double(v));
        slot.bits = std::bit_cast<uint32_t>(v);
        slot.used = true;
        slot.size = static_cast<uint8_t>(end - slot.text);
    }
    separate();
    line_.append(slot.text, slot.size);
}

void csv_line::hex(const uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    separate();
    for (std::size_t i = 0; i < count; ++i) {
        line_ += kDigits[bytes[i] >> 4];
        line_ += kDigits[bytes[i] & 15];
    }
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

lot_csv_writer::lot_csv_writer(const std::string& path) : out_(path) { out_.write(lot_csv_header() + "\r\n"); }

void lot_csv_writer::write(const lot_row& row) { out_.write(lot_csv_line(row)); }

void lot_csv_writer::write_line(std::string_view line) { out_.write(line); }

void lot_csv_writer::finish() { out_.commit(); }

}  // namespace tavik::otptool
