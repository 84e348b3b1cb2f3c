// SPDX-License-Identifier: Apache-2.0
// The OTP image of the S5K2L9 Ostrel module, stated once: 4954 bytes in six
// sections, each a flag byte, a data range and a big-endian 16-bit checksum
// word of the data range, and every named field in them. Offsets are byte
// offsets from the start of the image; every range includes both ends. The
// driver, otptool, the tests, the benchmarks and the fuzz target all read the
// format from here. Nothing in this header logs, keeps state or calls the
// platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavik::otp {

inline constexpr uint32_t kImageSize = 4954;

// The otp_status bits. A decoder ORs its bit for an empty or invalid section;
// the two limit bits are set by sections that pass but fail a plausibility test.
enum status_bit : uint32_t {
    OTP_ERR_MODULE_INFO = 0x01,
    OTP_ERR_AWB = 0x02,
    OTP_ERR_AWB_LIMIT = 0x04,
    OTP_ERR_AF = 0x08,
    OTP_ERR_AF_RANGE = 0x10,
    OTP_ERR_PDAF = 0x20,
    OTP_ERR_LSC = 0x40,
    OTP_ERR_ARCSOFT = 0x80,
};

enum class section_id : uint8_t { module_info, white_balance, autofocus, lens_shading, pdaf, arcsoft };
inline constexpr std::size_t kSectionCount = 6;

struct section_layout {
    section_id id;
    const char* name;
    uint32_t flag;       // offset of the flag byte; the section is present only when it is 1
    uint32_t first;      // first byte of the data range
    uint32_t last;       // last byte of the data range
    uint32_t checksum;   // high byte of the checksum word; its low byte is the section's last byte
    uint32_t status;     // otp_status bit for an empty or invalid section
};

// In image order. The decoders run in another order (see the decoding sequence).
inline constexpr section_layout kSections[kSectionCount] = {
    {.id = section_id::module_info,   .name = "module_info",   .flag = 0,    .first = 1,    .last = 40,   .checksum = 41,   .status = OTP_ERR_MODULE_INFO},
    {.id = section_id::white_balance, .name = "white_balance", .flag = 43,   .first = 44,   .last = 79,   .checksum = 80,   .status = OTP_ERR_AWB},
    {.id = section_id::autofocus,     .name = "autofocus",     .flag = 82,   .first = 83,   .last = 102,  .checksum = 103,  .status = OTP_ERR_AF},
    {.id = section_id::lens_shading,  .name = "lens_shading",  .flag = 105,  .first = 106,  .last = 1873, .checksum = 1874, .status = OTP_ERR_LSC},
    {.id = section_id::pdaf,          .name = "pdaf",          .flag = 1876, .first = 1877, .last = 2900, .checksum = 2901, .status = OTP_ERR_PDAF},
    {.id = section_id::arcsoft,       .name = "arcsoft",       .flag = 2903, .first = 2904, .last = 4951, .checksum = 4952, .status = OTP_ERR_ARCSOFT},
};

constexpr const section_layout& section(section_id id) { return kSections[static_cast<std::size_t>(id)]; }
// The section's last byte: the low byte of its checksum word.
constexpr uint32_t section_end(const section_layout& s) { return s.checksum + 1; }

// The six sections tile the image with no gap, header or trailer.
constexpr bool sections_tile_image() {
    uint32_t next = 0;
    for (const section_layout& s : kSections) {
        if (s.flag != next || s.first != s.flag + 1 || s.checksum != s.last + 1) return false;
        next = section_end(s) + 1;
    }
    return next == kImageSize;
}
static_assert(sections_tile_image());

// Every otp_status bit with its name in the driver and the label the tools
// print for it, in bit order.
struct status_bit_name {
    uint32_t bit;
    const char* name;
    const char* label;
};
inline constexpr status_bit_name kStatusBits[] = {
    {OTP_ERR_MODULE_INFO, "OTP_ERR_MODULE_INFO", "module_info"},
    {OTP_ERR_AWB, "OTP_ERR_AWB", "white_balance"},
    {OTP_ERR_AWB_LIMIT, "OTP_ERR_AWB_LIMIT", "white_balance_limit"},
    {OTP_ERR_AF, "OTP_ERR_AF", "autofocus"},
    {OTP_ERR_AF_RANGE, "OTP_ERR_AF_RANGE", "autofocus_range"},
    {OTP_ERR_PDAF, "OTP_ERR_PDAF", "pdaf"},
    {OTP_ERR_LSC, "OTP_ERR_LSC", "lens_shading"},
    {OTP_ERR_ARCSOFT, "OTP_ERR_ARCSOFT", "arcsoft"},
};

// Each section's bit is labelled with the section's name.
constexpr bool section_bits_named_by_section() {
    for (const section_layout& s : kSections) {
        bool found = false;
        for (const status_bit_name& b : kStatusBits)
            if (b.bit == s.status) found = std::string_view(b.label) == s.name;
        if (!found) return false;
    }
    return true;
}
static_assert(section_bits_named_by_section());

// ---- Fields -------------------------------------------------------------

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
    section_id section;
    field_role role;
    field_kind kind;
    uint32_t offset;
    uint32_t count = 1;    // values of an array kind, 1 otherwise
    uint32_t rows = 0;     // a mesh, map or table: its rows and columns, row by row in the image
    uint32_t columns = 0;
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
using enum section_id;
using enum field_kind;
using enum field_role;

// In image order, section by section: flag, values, checksum. Flags and
// checksums sit where the section table puts them.
inline constexpr named_field fields[] = {
    // clang-format off
    {"module_info_flag",     module_info, flag,     byte,         0},
    {"module_id",            module_info, value,    byte,         1},
    {"module_year",          module_info, value,    byte,         8},
    {"module_month",         module_info, value,    byte,         9},
    {"module_day",           module_info, value,    byte,         10},
    {"module_info_checksum", module_info, checksum, word,         41},

    {"wb_flag",              white_balance, flag,     byte,       43},
    {"wb_rg",                white_balance, value,    word,       56},
    {"wb_bg",                white_balance, value,    word,       58},
    {"wb_grgb",              white_balance, value,    word,       60},
    {"wb_golden_rg",         white_balance, value,    word,       62},
    {"wb_golden_bg",         white_balance, value,    word,       64},
    {"wb_golden_grgb",       white_balance, value,    word,       66},
    {"wb_checksum",          white_balance, checksum, word,       80},

    {"af_flag",              autofocus, flag,     byte,           82},
    {"af_infinity",          autofocus, value,    signed_word,    85},
    {"af_macro",             autofocus, value,    signed_word,    89},
    {"af_start_dac",         autofocus, value,    signed_word,    91},
    {"af_checksum",          autofocus, checksum, word,           103},

    // Four colour channels of 17 x 13 gain points each.
    {"lsc_flag",             lens_shading, flag,     byte,        105},
    {"lsc_r_mesh",           lens_shading, value,    words,       106,  221, 13, 17},
    {"lsc_gr_mesh",          lens_shading, value,    words,       548,  221, 13, 17},
    {"lsc_gb_mesh",          lens_shading, value,    words,       990,  221, 13, 17},
    {"lsc_b_mesh",           lens_shading, value,    words,       1432, 221, 13, 17},
    {"lsc_checksum",         lens_shading, checksum, word,        1874},

    // The gain-map header, the left and right gain maps of 17 x 13 entries,
    // the PDCCC header and its 8 x 6 signed coefficients.
    {"pdaf_flag",            pdaf, flag,     byte,                1876},
    {"pdaf_version",         pdaf, value,    word,                1877},
    {"pdaf_map_width",       pdaf, value,    word,                1879},
    {"pdaf_map_height",      pdaf, value,    word,                1881},
    {"pdaf_left_map",        pdaf, value,    words,               1883, 221, 13, 17},
    {"pdaf_right_map",       pdaf, value,    words,               2325, 221, 13, 17},
    {"pdaf_pdccc_q_format",  pdaf, value,    word,                2767},
    {"pdaf_pdccc_width",     pdaf, value,    word,                2769},
    {"pdaf_pdccc_height",    pdaf, value,    word,                2771},
    {"pdaf_pdccc_table",     pdaf, value,    signed_words,        2773, 48, 6, 8},
    {"pdaf_checksum",        pdaf, checksum, word,                2901},

    // The arcsoft component's calibration blob, exported unchanged.
    {"arcsoft_flag",         arcsoft, flag,     byte,             2903},
    {"arcsoft_blob",         arcsoft, value,    bytes,            2904, 2048},
    {"arcsoft_checksum",     arcsoft, checksum, word,             4952},
    // clang-format on
};
}  // namespace detail
inline constexpr std::span<const named_field> kFields{detail::fields};

// Each field lies in its own section, flags and checksums sit where the
// section table puts them, within a section the fields follow one another
// without overlapping, and a mesh's rows times columns are its count.
constexpr bool fields_fit_layout() {
    uint32_t next = 0;
    for (const named_field& f : kFields) {
        const section_layout& s = section(f.section);
        if (f.offset < next || f.offset < s.flag || f.offset + byte_width(f) - 1 > section_end(s)) return false;
        if ((f.role == field_role::flag) != (f.offset == s.flag)) return false;
        if ((f.role == field_role::checksum) != (f.offset == s.checksum)) return false;
        if (f.rows != 0 && f.rows * f.columns != f.count) return false;
        next = f.offset + byte_width(f);
    }
    return next == kImageSize;
}
static_assert(fields_fit_layout());

// Never defined: reaching it in a constant expression stops the compile.
void no_field_of_that_name();

// The field of that name, at compile time: an unknown name does not compile.
consteval const named_field& field_named(std::string_view name) {
    for (const named_field& f : kFields)
        if (name == f.name) return f;
    no_field_of_that_name();
    return kFields[0];
}

// The fields of one section, in image order (they are contiguous in kFields).
constexpr std::span<const named_field> section_fields(section_id id) {
    std::size_t first = 0;
    while (first < kFields.size() && kFields[first].section != id) ++first;
    std::size_t end = first;
    while (end < kFields.size() && kFields[end].section == id) ++end;
    return kFields.subspan(first, end - first);
}

// A run of bytes, both ends included.
struct byte_range {
    uint32_t first;
    uint32_t last;
};

// The bytes of a section's data range that no field covers, in order.
struct uninterpreted {
    static constexpr std::size_t kMax = 8;
    byte_range ranges[kMax] = {};
    std::size_t count = 0;
    constexpr const byte_range* begin() const { return ranges; }
    constexpr const byte_range* end() const { return ranges + count; }
};
constexpr uninterpreted uninterpreted_ranges(section_id id) {
    const section_layout& s = section(id);
    uninterpreted gaps;
    uint32_t next = s.first;
    for (const named_field& f : section_fields(id)) {
        if (f.role != field_role::value) continue;
        if (f.offset > next) gaps.ranges[gaps.count++] = {next, f.offset - 1};
        next = f.offset + byte_width(f);
    }
    if (next <= s.last) gaps.ranges[gaps.count++] = {next, s.last};
    return gaps;
}

// The offsets and sizes the decoders read, by field name.
namespace field {
inline constexpr uint32_t module_id = field_named("module_id").offset;
inline constexpr uint32_t module_year = field_named("module_year").offset;
inline constexpr uint32_t module_month = field_named("module_month").offset;
inline constexpr uint32_t module_day = field_named("module_day").offset;
inline constexpr uint32_t wb_rg = field_named("wb_rg").offset;
inline constexpr uint32_t wb_bg = field_named("wb_bg").offset;
inline constexpr uint32_t wb_grgb = field_named("wb_grgb").offset;
inline constexpr uint32_t wb_golden_rg = field_named("wb_golden_rg").offset;
inline constexpr uint32_t wb_golden_bg = field_named("wb_golden_bg").offset;
inline constexpr uint32_t wb_golden_grgb = field_named("wb_golden_grgb").offset;
inline constexpr uint32_t af_infinity = field_named("af_infinity").offset;
inline constexpr uint32_t af_macro = field_named("af_macro").offset;
inline constexpr uint32_t af_start_dac = field_named("af_start_dac").offset;
inline constexpr uint32_t lsc_r_mesh = field_named("lsc_r_mesh").offset;
inline constexpr uint32_t lsc_gr_mesh = field_named("lsc_gr_mesh").offset;
inline constexpr uint32_t lsc_gb_mesh = field_named("lsc_gb_mesh").offset;
inline constexpr uint32_t lsc_b_mesh = field_named("lsc_b_mesh").offset;
inline constexpr uint32_t lsc_mesh_points = field_named("lsc_r_mesh").count;
inline constexpr uint32_t pdaf_version = field_named("pdaf_version").offset;
inline constexpr uint32_t pdaf_map_width = field_named("pdaf_map_width").offset;
inline constexpr uint32_t pdaf_map_height = field_named("pdaf_map_height").offset;
inline constexpr uint32_t pdaf_left_map = field_named("pdaf_left_map").offset;
inline constexpr uint32_t pdaf_right_map = field_named("pdaf_right_map").offset;
inline constexpr uint32_t pdaf_map_entries = field_named("pdaf_left_map").count;
inline constexpr uint32_t pdaf_pdccc_q_format = field_named("pdaf_pdccc_q_format").offset;
inline constexpr uint32_t pdaf_pdccc_width = field_named("pdaf_pdccc_width").offset;
inline constexpr uint32_t pdaf_pdccc_height = field_named("pdaf_pdccc_height").offset;
inline constexpr uint32_t pdaf_pdccc_table = field_named("pdaf_pdccc_table").offset;
inline constexpr uint32_t pdaf_pdccc_entries = field_named("pdaf_pdccc_table").count;
inline constexpr uint32_t arcsoft_blob = field_named("arcsoft_blob").offset;
inline constexpr uint32_t arcsoft_blob_size = field_named("arcsoft_blob").count;
}  // namespace field

// The mesh geometry: the lens-shading meshes and the PDAF gain maps share it.
inline constexpr uint32_t kMeshRows = field_named("lsc_r_mesh").rows;
inline constexpr uint32_t kMeshColumns = field_named("lsc_r_mesh").columns;
static_assert(field_named("pdaf_left_map").rows == kMeshRows && field_named("pdaf_left_map").columns == kMeshColumns);
// A mesh's centre point (row 6, column 8) and its four corners (top left,
// top right, bottom left, bottom right), as point indices row by row.
inline constexpr uint32_t kMeshCentre = (kMeshRows / 2) * kMeshColumns + kMeshColumns / 2;
inline constexpr uint32_t kMeshCorners[] = {0, kMeshColumns - 1, (kMeshRows - 1) * kMeshColumns,
                                            kMeshRows * kMeshColumns - 1};
inline constexpr uint32_t kPdcccRows = field_named("pdaf_pdccc_table").rows;
inline constexpr uint32_t kPdcccColumns = field_named("pdaf_pdccc_table").columns;

// Big-endian word from unsigned bytes, high byte first.
constexpr uint16_t word_at(const uint8_t* image, uint32_t offset) {
    return static_cast<uint16_t>((image[offset] << 8) | image[offset + 1]);
}

// The same word read as two's complement.
constexpr int16_t signed_word_at(const uint8_t* image, uint32_t offset) {
    return static_cast<int16_t>(word_at(image, offset));
}

}  // namespace tavik::otp
