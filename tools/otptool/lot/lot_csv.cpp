// SPDX-License-Identifier: Apache-2.0
#include "lot_csv.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "csv_field.h"
#include "decode_document.h"
#include "input_error.h"
#include "utf8_text.h"
#include "status_bits.h"
#include "format/production_date.h"

namespace tavik::otptool {

namespace {

const char* const kColumns[] = {
    "path", "size", "kind", "otp_status", "failing", "error", "module_id", "year", "month", "day", "module_info",
    "wb_rg", "wb_bg", "wb_grgb", "golden_rg", "golden_bg", "golden_grgb", "deviation_rg", "deviation_bg", "wb_limit",
    "af_infinity_read", "af_macro_read", "af_start_read", "af_infinity", "af_macro", "af_stroke", "af_range",
    "lsc_r_centre", "lsc_gr_centre", "lsc_gb_centre", "lsc_b_centre", "lsc_r_corner", "lsc_gr_corner", "lsc_gb_corner",
    "lsc_b_corner", "lsc_r_falloff", "lsc_gr_falloff", "lsc_gb_falloff", "lsc_b_falloff", "pdaf_left_mean",
    "pdaf_right_mean", "sha256", "module_info_outcome", "white_balance_outcome", "autofocus_outcome",
    "lens_shading_outcome", "pdaf_outcome", "arcsoft_outcome", "blank", "date", "golden_set", "signed_deviation_rg",
    "signed_deviation_bg"};

// The text of a float as a CSV field, by the float's bits.
struct float_text {
    uint32_t bits;
    bool used;
    uint8_t size;
    char text[40];
};
std::array<float_text, 4093> float_texts{};

class line_builder {
public:
    void text(std::string_view field) {
        separate();
        append_csv_text(line_, field);
    }
    void empty() { separate(); }
    template <typename T>
    void integer(T v) {
        separate();
        line_ += std::to_string(v);
    }
    // As decode --json writes a double.
    void number(double v) {
        separate();
        if (!std::isfinite(v)) return;
        char digits[64];
        const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, v);
        line_.append(digits, static_cast<std::size_t>(end - digits));
    }
    // As decode --json writes a float the driver computed. A lot repeats the
    // same floats (ratios of 16-bit words, integer gains) from row to row, so
    // each one's text is kept in a small table by its bits.
    void number(float v) {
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
    void hex(const uint8_t* bytes, std::size_t count) {
        static constexpr char kDigits[] = "0123456789abcdef";
        separate();
        for (std::size_t i = 0; i < count; ++i) {
            line_ += kDigits[bytes[i] >> 4];
            line_ += kDigits[bytes[i] & 15];
        }
    }
    std::string finish() { return std::move(line_) + "\r\n"; }

private:
    void separate() {
        if (fields_++ > 0) line_ += ',';
    }
    std::string line_;
    std::size_t fields_ = 0;
};

void module_fields(line_builder& line, const std::optional<module_info_values>& m) {
    if (!m) {
        for (int i = 0; i < 5; ++i) line.empty();
        return;
    }
    line.integer(unsigned{m->module_id});
    line.integer(unsigned{m->year});
    line.integer(unsigned{m->month});
    line.integer(unsigned{m->day});
    line.hex(m->bytes.data(), m->bytes.size());
}

void white_balance_fields(line_builder& line, const std::optional<white_balance_values>& w) {
    if (!w) {
        for (int i = 0; i < 9; ++i) line.empty();
        return;
    }
    for (const float v : {w->rg, w->bg, w->grgb, w->golden_rg, w->golden_bg, w->golden_grgb, w->deviation_rg,
                          w->deviation_bg})
        line.number(v);
    line.text(w->beyond_limit ? "beyond" : "within");
}

void autofocus_fields(line_builder& line, const std::optional<autofocus_values>& a) {
    if (!a) {
        for (int i = 0; i < 7; ++i) line.empty();
        return;
    }
    for (const int32_t v : {a->infinity_read, a->macro_read, a->start_read, a->infinity, a->macro, a->stroke})
        line.integer(v);
    line.text(a->out_of_range ? "out_of_range" : "within");
}

void lens_shading_fields(line_builder& line, const std::optional<lens_shading_values>& l) {
    for (const auto member : {&lens_shading_values::centre, &lens_shading_values::corner, &lens_shading_values::falloff})
        for (std::size_t c = 0; c < kLscChannels; ++c) l ? line.number(((*l).*member)[c]) : line.empty();
}

// The production date as YYYY-MM-DD, empty when the bytes form none.
void date_field(line_builder& line, const std::optional<module_info_values>& m) {
    const otp::production_date d = m ? otp::production_date_of(m->year, m->month, m->day) : otp::production_date{};
    if (!d.valid) return line.empty();
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{d.year}, unsigned{d.month}, unsigned{d.day});
    line.text(text);
}

}  // namespace

const std::string& lot_csv_header() {
    static const std::string header = [] {
        std::string h;
        for (const char* c : kColumns) h += (h.empty() ? "" : ",") + std::string(c);
        return h;
    }();
    return header;
}

std::string lot_csv_line(const lot_row& row) {
    line_builder line;
    line.text(utf8_repaired(row.path));
    line.integer(row.size);
    line.text(kind_name(row.kind));
    row.otp_status ? line.text(status_hex(*row.otp_status)) : line.empty();
    row.otp_status ? line.text(failing_labels(*row.otp_status)) : line.empty();
    line.text(utf8_repaired(row.error));
    module_fields(line, row.module);
    white_balance_fields(line, row.white_balance);
    autofocus_fields(line, row.autofocus);
    lens_shading_fields(line, row.lens_shading);
    row.pdaf ? line.number(row.pdaf->left_mean) : line.empty();
    row.pdaf ? line.number(row.pdaf->right_mean) : line.empty();
    row.sha256 ? line.hex(row.sha256->data(), row.sha256->size()) : line.empty();
    for (const section_outcome_code o : row.sections) line.text(outcome_name(o));
    line.text(!row.blank ? "" : *row.blank == 0xFF ? "0xff" : "0x00");
    date_field(line, row.module);
    row.golden_set ? line.integer(*row.golden_set) : line.empty();
    // The signed deviations the capability and the outliers judge, after the
    // columns a reader of an earlier CSV knows.
    for (const auto member : {&white_balance_values::signed_deviation_rg, &white_balance_values::signed_deviation_bg})
        row.white_balance ? line.number((*row.white_balance).*member) : line.empty();
    return line.finish();
}

std::string csv_line_of(std::span<const std::string> fields) {
    line_builder line;
    for (const std::string& f : fields) line.text(f);
    return line.finish();
}

// The last column: the groups of duplicates and the outlier lists a module is in.
constexpr std::string_view kGroupsColumn = "groups";

lot_csv_writer::lot_csv_writer(const std::string& path) : out_(path) {
    out_.write(lot_csv_header() + "," + std::string(kGroupsColumn) + "\r\n");
}

void lot_csv_writer::write(const lot_row& row) {
    const std::string line = lot_csv_line(row);
    rows_.append(std::string_view(line).substr(0, line.size() - 2));
}

void lot_csv_writer::finish(const group_membership& groups) {
    std::string line;
    rows_.for_each([&](std::string_view row, std::size_t i) {
        line.assign(row);
        line += ',';
        append_csv_text(line, groups.of(i));
        line += "\r\n";
        out_.write(line);
    });
    out_.commit();
}

}  // namespace tavik::otptool
