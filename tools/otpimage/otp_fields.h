// Every named field of the OTP image, with its name, section, kind and place,
// for the tools that read and write images field by field (otptool's dump and
// build, reports). Offsets come from otp_layout.h; this table only names them
// and says how each one is read. Bytes of a data range that no field covers
// are the section's uninterpreted bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "otp/otp_layout.h"

namespace tavik::otpimage {

// The lens-shading meshes and the PDAF gain maps are 17 columns by 13 rows.
inline constexpr uint32_t kMeshColumns = 17;
inline constexpr uint32_t kMeshRows = 13;
static_assert(kMeshColumns * kMeshRows == otp::field::lsc_mesh_points);
static_assert(kMeshColumns * kMeshRows == otp::field::pdaf_map_entries);
// The PDCCC table is 8 columns by 6 rows.
inline constexpr uint32_t kPdcccColumns = 8;
inline constexpr uint32_t kPdcccRows = 6;
static_assert(kPdcccColumns * kPdcccRows == otp::field::pdaf_pdccc_entries);

enum class field_kind : uint8_t {
    byte,          // unsigned byte
    word,          // unsigned big-endian word
    signed_word,   // two's-complement big-endian word
    words,         // `count` unsigned words
    signed_words,  // `count` signed words
    bytes,         // `count` raw bytes
};

enum class field_role : uint8_t { flag, value, checksum };

struct named_field {
    const char* name;
    otp::section_id section;
    field_role role;
    field_kind kind;
    uint32_t offset;
    uint32_t count = 1;  // values of an array kind, 1 otherwise
};

constexpr uint32_t byte_width(const named_field& f) {
    switch (f.kind) {
    case field_kind::byte: return 1;
    case field_kind::word:
    case field_kind::signed_word: return 2;
    case field_kind::words:
    case field_kind::signed_words: return 2 * f.count;
    case field_kind::bytes: return f.count;
    }
    return 0;
}

constexpr bool is_array(const named_field& f) {
    return f.kind == field_kind::words || f.kind == field_kind::signed_words;
}

constexpr bool is_signed(const named_field& f) {
    return f.kind == field_kind::signed_word || f.kind == field_kind::signed_words;
}

namespace detail {
using otp::section;
using enum otp::section_id;
using enum field_kind;
using enum field_role;
namespace f = otp::field;

// In image order, section by section: flag, values, checksum.
inline constexpr named_field fields[] = {
    // clang-format off
    {"module_info_flag",     module_info, flag,     byte,         section(module_info).flag},
    {"module_id",            module_info, value,    byte,         f::module_id},
    {"module_year",          module_info, value,    byte,         f::module_year},
    {"module_month",         module_info, value,    byte,         f::module_month},
    {"module_day",           module_info, value,    byte,         f::module_day},
    {"module_info_checksum", module_info, checksum, word,         section(module_info).checksum},

    {"wb_flag",              white_balance, flag,     byte,       section(white_balance).flag},
    {"wb_rg",                white_balance, value,    word,       f::wb_rg},
    {"wb_bg",                white_balance, value,    word,       f::wb_bg},
    {"wb_grgb",              white_balance, value,    word,       f::wb_grgb},
    {"wb_golden_rg",         white_balance, value,    word,       f::wb_golden_rg},
    {"wb_golden_bg",         white_balance, value,    word,       f::wb_golden_bg},
    {"wb_golden_grgb",       white_balance, value,    word,       f::wb_golden_grgb},
    {"wb_checksum",          white_balance, checksum, word,       section(white_balance).checksum},

    {"af_flag",              autofocus, flag,     byte,           section(autofocus).flag},
    {"af_infinity",          autofocus, value,    signed_word,    f::af_infinity},
    {"af_macro",             autofocus, value,    signed_word,    f::af_macro},
    {"af_start_dac",         autofocus, value,    signed_word,    f::af_start_dac},
    {"af_checksum",          autofocus, checksum, word,           section(autofocus).checksum},

    {"lsc_flag",             lens_shading, flag,     byte,        section(lens_shading).flag},
    {"lsc_r_mesh",           lens_shading, value,    words,       f::lsc_r_mesh,  f::lsc_mesh_points},
    {"lsc_gr_mesh",          lens_shading, value,    words,       f::lsc_gr_mesh, f::lsc_mesh_points},
    {"lsc_gb_mesh",          lens_shading, value,    words,       f::lsc_gb_mesh, f::lsc_mesh_points},
    {"lsc_b_mesh",           lens_shading, value,    words,       f::lsc_b_mesh,  f::lsc_mesh_points},
    {"lsc_checksum",         lens_shading, checksum, word,        section(lens_shading).checksum},

    {"pdaf_flag",            pdaf, flag,     byte,                section(pdaf).flag},
    {"pdaf_version",         pdaf, value,    word,                f::pdaf_version},
    {"pdaf_map_width",       pdaf, value,    word,                f::pdaf_map_width},
    {"pdaf_map_height",      pdaf, value,    word,                f::pdaf_map_height},
    {"pdaf_left_map",        pdaf, value,    words,               f::pdaf_left_map,  f::pdaf_map_entries},
    {"pdaf_right_map",       pdaf, value,    words,               f::pdaf_right_map, f::pdaf_map_entries},
    {"pdaf_pdccc_q_format",  pdaf, value,    word,                f::pdaf_pdccc_q_format},
    {"pdaf_pdccc_width",     pdaf, value,    word,                f::pdaf_pdccc_width},
    {"pdaf_pdccc_height",    pdaf, value,    word,                f::pdaf_pdccc_height},
    {"pdaf_pdccc_table",     pdaf, value,    signed_words,        f::pdaf_pdccc_table, f::pdaf_pdccc_entries},
    {"pdaf_checksum",        pdaf, checksum, word,                section(pdaf).checksum},

    {"arcsoft_flag",         arcsoft, flag,     byte,             section(arcsoft).flag},
    {"arcsoft_blob",         arcsoft, value,    bytes,            f::arcsoft_blob, f::arcsoft_blob_size},
    {"arcsoft_checksum",     arcsoft, checksum, word,             section(arcsoft).checksum},
    // clang-format on
};
}  // namespace detail
inline constexpr auto& kFields = detail::fields;

// Each field lies in its own section, flags and checksums sit where the
// layout puts them, and within a section the fields follow one another
// without overlapping.
constexpr bool fields_fit_layout() {
    uint32_t next = 0;
    for (const named_field& f : kFields) {
        const otp::section_layout& s = otp::section(f.section);
        if (f.offset < next || f.offset < s.flag || f.offset + byte_width(f) - 1 > otp::section_end(s)) return false;
        if ((f.role == field_role::flag) != (f.offset == s.flag)) return false;
        if ((f.role == field_role::checksum) != (f.offset == s.checksum)) return false;
        next = f.offset + byte_width(f);
    }
    return next == otp::kImageSize;
}
static_assert(fields_fit_layout());

// A run of bytes, both ends included.
struct byte_range {
    uint32_t first;
    uint32_t last;
};

// The bytes of the section's data range that no field covers, in order.
inline std::vector<byte_range> uninterpreted_ranges(otp::section_id id) {
    const otp::section_layout& s = otp::section(id);
    std::vector<byte_range> gaps;
    uint32_t next = s.first;
    for (const named_field& f : kFields) {
        if (f.section != id || f.role != field_role::value) continue;
        if (f.offset > next) gaps.push_back({next, f.offset - 1});
        next = f.offset + byte_width(f);
    }
    if (next <= s.last) gaps.push_back({next, s.last});
    return gaps;
}

// The fields of one section, in image order.
inline std::vector<named_field> section_fields(otp::section_id id) {
    std::vector<named_field> out;
    for (const named_field& f : kFields)
        if (f.section == id) out.push_back(f);
    return out;
}

}  // namespace tavik::otpimage
