// SPDX-License-Identifier: Apache-2.0
#include "lot_csv_columns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "lot_values.h"
#include "production_day.h"

#include "shown_value.h"
#include "status_bits.h"
#include "utf8_text.h"

namespace tavik::otptool {

namespace {

// ---- Reading a field --------------------------------------------------------

template <typename T>
T parsed_integer(std::string_view field, int base = 10) {
    // The whole field must be the number: from_chars skips no spaces, and by itself would take
    // "12a" as 12. An empty field is refused too, so callers whose column may be empty test for
    // that first.
    T v{};
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v, base);
    // The first test catches overflow of T, such as 256 for a uint8_t; the second catches
    // characters left over after the digits.
    if (error != std::errc() || end != field.data() + field.size()) throw csv_field_error{"not an integer in range"};
    return v;
}

// No value a run gives comes near this: each is made from 16-bit words (a
// ratio, a deviation from a golden ratio, a gain, a mean of gains). A larger
// one could only overflow the lot's sums.
constexpr double kLargestValue = 1e9;

// Like parsed_integer, takes the field only as a whole and refuses an empty one.
double parsed_double(std::string_view field) {
    double v = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v);
    // from_chars also accepts "inf" and "nan"; without the isfinite test a NaN would pass the size
    // limit below, as every comparison with it is false.
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(v))
        throw csv_field_error{"not a number"};
    if (std::fabs(v) > kLargestValue) throw csv_field_error{"beyond ±1e9, more than any run gives"};
    return v;
}

// Two digits for each byte, without prefix or separators: for N = 2, "0a1f" gives {0x0a, 0x1f}.
template <std::size_t N>
std::array<uint8_t, N> parsed_hex(std::string_view field) {
    // The length is settled first, so that each substr below yields exactly two characters.
    if (field.size() != 2 * N) throw csv_field_error{"not " + std::to_string(N) + " bytes in hex"};
    std::array<uint8_t, N> out{};
    // Parsing as an unsigned type refuses a sign, so "-1" is no byte, and neither is "0g", where
    // the parse stops after one digit.
    for (std::size_t i = 0; i < N; ++i) out[i] = parsed_integer<uint8_t>(field.substr(2 * i, 2), 16);
    return out;
}

// An empty field matches neither word and throws; the callers return on it before they come here.
bool parsed_choice(std::string_view field, std::string_view yes, std::string_view no) {
    if (field == yes) return true;
    if (field == no) return false;
    throw csv_field_error{"neither " + std::string(yes) + " nor " + std::string(no)};
}

// The section's values in the row, made when its first field is read.
template <auto section>
auto& values_of(lot_row& row) {
    auto& o = row.*section;
    // Made only when absent: a second emplace would reset what earlier columns of the same section
    // have already stored. A section whose fields are all empty is never made, which is how an
    // absent section survives the round trip.
    if (!o) o.emplace();
    return *o;
}

// ---- The columns, by kind ---------------------------------------------------

void write_format(csv_line& line, const lot_row&) { line.text(kLotCsvFormat); }
// Checks and stores nothing. Since the column is read for each row, rows of another format joined
// under a valid header are still refused.
void read_format(std::string_view field, lot_row&) {
    if (field != kLotCsvFormat) throw csv_field_error{"format '" + shown_text(field) + "', not " + std::string(kLotCsvFormat)};
}

// A text field as written, without the "'" that neutralised a formula.
std::string_view unneutralised(std::string_view field) { return field.starts_with('\'') ? field.substr(1) : field; }

// Text shown as well-formed UTF-8. ASCII, as most names and every error
// message are, is written as it is, without a repaired copy.
void repaired_text(csv_line& line, std::string_view text) {
    // The cast matters where char is signed: byte 0xC3 would be -61 there, count as below 0x80 and
    // skip the repair.
    const bool ascii = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    ascii ? line.text(text) : line.text(utf8_repaired(text));
}

// A path with bytes that are not UTF-8 is written repaired, so the path read back can differ from
// the name of the file on disk.
void write_path(csv_line& line, const lot_row& row) { repaired_text(line, row.path); }
void read_path(std::string_view field, lot_row& row) { row.path = unneutralised(field); }

// As every writer in the table must, adds exactly one field; one more or fewer would shift all
// later columns of the row.
void write_size(csv_line& line, const lot_row& row) { line.integer(static_cast<long long>(row.size)); }
// The size has no absent form, so an empty field is an error here.
void read_size(std::string_view field, lot_row& row) { row.size = parsed_integer<std::size_t>(field); }

void write_kind(csv_line& line, const lot_row& row) { line.text(kind_name(row.kind)); }
// Compares with the names that write_kind uses, so a kind added to kResultKinds is read back
// without a change here.
void read_kind(std::string_view field, lot_row& row) {
    for (const result_kind k : kResultKinds)
        if (field == kind_name(k)) {
            row.kind = k;
            return;
        }
    throw csv_field_error{"not a result kind"};
}

// Empty means that no status was published, which differs from a status of 0, the one that
// decode() turns into lot_kind::ok.
void write_status(csv_line& line, const lot_row& row) { row.otp_status ? line.text(status_hex(*row.otp_status)) : line.empty(); }
void read_status(std::string_view field, lot_row& row) {
    if (field.empty()) return;
    // The prefix is checked and then cut off because from_chars does not know it: in base 16 it
    // would read the 0 of "0x1f" and stop at the x. A bare "0x" leaves nothing to parse and is
    // refused.
    if (!field.starts_with("0x")) throw csv_field_error{"not a status in hex"};
    row.otp_status = parsed_integer<uint32_t>(field.substr(2), 16);
}

// Made from the status again; nothing to take.
void write_failing(csv_line& line, const lot_row& row) { row.otp_status ? line.text(failing_labels(*row.otp_status)) : line.empty(); }
// Shared by the columns whose value is worked out again from the row or the lot. The field is not
// even looked at, so text changed in such a column has no effect on the row.
void read_nothing(std::string_view, lot_row&) {}

void write_error(csv_line& line, const lot_row& row) { repaired_text(line, row.error); }
void read_error(std::string_view field, lot_row& row) { row.error = unneutralised(field); }

// The member is a template argument, so that each column gets a plain function whose address fits
// csv_column.
template <auto member>
void write_module_byte(csv_line& line, const lot_row& row) {
    row.module ? line.integer((*row.module).*member) : line.empty();
}
// The range is that of a byte and nothing narrower: 256 is refused here, a month of 13 is not.
template <auto member>
void read_module_byte(std::string_view field, lot_row& row) {
    if (!field.empty()) values_of<&lot_row::module>(row).*member = parsed_integer<uint8_t>(field);
}

void write_module_info(csv_line& line, const lot_row& row) {
    row.module ? line.hex(row.module->bytes.data(), row.module->bytes.size()) : line.empty();
}
// Fills the same module values as the single-byte columns, whichever of them is read first.
void read_module_info(std::string_view field, lot_row& row) {
    if (!field.empty()) values_of<&lot_row::module>(row).bytes = parsed_hex<kModuleInfoBytes>(field);
}

// A float or double member of a section's values.
template <auto section, auto member>
void write_number(csv_line& line, const lot_row& row) {
    // The type of the member picks the overload of number(), so a float is written as a float and
    // not as the double it would widen to.
    const auto& o = row.*section;
    o ? line.number((*o).*member) : line.empty();
}
template <auto section, auto member>
void read_number(std::string_view field, lot_row& row) {
    // Returns before values_of, which would otherwise make the section for a row that has none.
    if (field.empty()) return;
    auto& v = values_of<section>(row).*member;
    // Narrows to the member's own type. The limit of 1e9 in parsed_double lies far inside the
    // range of a float, so the cast cannot overflow.
    v = static_cast<std::remove_reference_t<decltype(v)>>(parsed_double(field));
}

// A 32-bit integer member.
template <auto section, auto member>
void write_int(csv_line& line, const lot_row& row) {
    const auto& o = row.*section;
    o ? line.integer((*o).*member) : line.empty();
}
// Signed, so a negative value is taken; one outside 32 bits is refused rather than wrapped.
template <auto section, auto member>
void read_int(std::string_view field, lot_row& row) {
    if (!field.empty()) values_of<section>(row).*member = parsed_integer<int32_t>(field);
}

// A value worked out from the row's others, written as the catalogue holds
// it. Reading gives nothing: the row read gives the value again.
template <value_id id>
void write_derived(csv_line& line, const lot_row& row) {
    // Goes through the catalogue entry for the id, so its getter decides both the value and
    // whether there is one; the kind only chooses how it is written.
    const value_column& c = kValueColumns[index_of(id)];
    const std::optional<double> v = c.get(row);
    if (!v) return line.empty();
    switch (c.kind) {
    // The getter gives a double. Casting back selects the float overload; 0.1f kept as a double
    // would be 0.100000001490116...
    case value_kind::real32: return line.number(static_cast<float>(*v));
    case value_kind::real64: return line.number(*v);
    // The cast drops any fraction, so this kind is for values that are whole already.
    case value_kind::whole: return line.integer(static_cast<long long>(*v));
    }
}

void write_wb_limit(csv_line& line, const lot_row& row) {
    row.white_balance ? line.text(row.white_balance->beyond_limit ? "beyond" : "within") : line.empty();
}
// An empty field leaves the section as it is: not made if absent, its flag untouched if present.
void read_wb_limit(std::string_view field, lot_row& row) {
    if (!field.empty()) values_of<&lot_row::white_balance>(row).beyond_limit = parsed_choice(field, "beyond", "within");
}

void write_af_range(csv_line& line, const lot_row& row) {
    row.autofocus ? line.text(row.autofocus->out_of_range ? "out_of_range" : "within") : line.empty();
}
// The words here are "out_of_range" and "within"; "beyond", which the white balance column uses,
// is refused.
void read_af_range(std::string_view field, lot_row& row) {
    if (!field.empty()) values_of<&lot_row::autofocus>(row).out_of_range = parsed_choice(field, "out_of_range", "within");
}

// One channel of a lens-shading summary.
template <auto member, std::size_t channel>
void write_lsc(csv_line& line, const lot_row& row) {
    // The member is an array with one element per channel, picked by the second template argument:
    // 0 to 3 are r, gr, gb and b, as LSC_CHANNELS pairs them with the column names.
    row.lens_shading ? line.number(((*row.lens_shading).*member)[channel]) : line.empty();
}
template <auto member, std::size_t channel>
void read_lsc(std::string_view field, lot_row& row) {
    if (!field.empty()) (values_of<&lot_row::lens_shading>(row).*member)[channel] = static_cast<float>(parsed_double(field));
}

void write_sha256(csv_line& line, const lot_row& row) {
    row.sha256 ? line.hex(row.sha256->data(), row.sha256->size()) : line.empty();
}
// Exactly 64 hex digits or nothing. read_lot_csv later makes the row's image hash from this
// digest.
void read_sha256(std::string_view field, lot_row& row) {
    if (!field.empty()) row.sha256 = parsed_hex<32>(field);
}

// The index is the section's place in row.sections. The table ties 0 to 5 to the outcome columns
// from module_info to arcsoft, so reordering the array means changing those entries too.
template <std::size_t section>
void write_outcome(csv_line& line, const lot_row& row) { line.text(outcome_name(row.sections[section])); }
template <std::size_t section>
void read_outcome(std::string_view field, lot_row& row) {
    // Tries each code below kOutcomeCodes, so a new outcome needs its code below that bound to be
    // read back.
    for (uint8_t c = 0; c < kOutcomeCodes; ++c)
        if (field == outcome_name(static_cast<section_outcome_code>(c))) {
            row.sections[section] = static_cast<section_outcome_code>(c);
            return;
        }
    throw csv_field_error{"not a section outcome"};
}

// Three states in one field: empty for an image that is not blank, else its byte. Any byte but
// 0xFF comes out as "0x00", so row.blank must hold no third value.
void write_blank(csv_line& line, const lot_row& row) { line.text(!row.blank ? "" : *row.blank == 0xFF ? "0xff" : "0x00"); }
void read_blank(std::string_view field, lot_row& row) {
    if (field.empty()) return;
    // Must come before the assignment, which would turn any other text into 0x00.
    if (field != "0xff" && field != "0x00") throw csv_field_error{"neither 0xff nor 0x00"};
    row.blank = field == "0xff" ? 0xFF : 0x00;
}

void write_fill(csv_line& line, const lot_row& row) { line.text(fill_name(row.fill)); }
// Has no early return for an empty field: it too must match one of the four names. A new part_fill
// has to be added to this list to be read back.
void read_fill(std::string_view field, lot_row& row) {
    for (const part_fill f : {part_fill::none, part_fill::blank_ff, part_fill::blank_00, part_fill::not_blank})
        if (field == fill_name(f)) {
            row.fill = f;
            return;
        }
    throw csv_field_error{"neither empty, 0xff, 0x00 nor not_blank"};
}

// The production date as YYYY-MM-DD, empty when the bytes form none; made
// from the module information again when read.
void write_date(csv_line& line, const lot_row& row) {
    // Two causes give an empty field: no module values, or bytes from which date_text makes no
    // date.
    const std::optional<std::string> date = row.module ? date_text(date_of(*row.module)) : std::nullopt;
    date ? line.text(*date) : line.empty();
}

// Numbered by the lot the row is read into, in its order.
void write_golden_set(csv_line& line, const lot_row& row) {
    row.golden_set ? line.integer(*row.golden_set) : line.empty();
}

using R = lot_row;
using M = module_info_values;
using W = white_balance_values;
using A = autofocus_values;
using L = lens_shading_values;
using P = pdaf_values;

// The argument is pasted into the value ids and also used as the member's name, so it must be
// both: centre gives lsc_r_centre with &L::centre, channel 0. The last entry has no comma; the
// table adds it.
#define LSC_CHANNELS(kind) \
    {value_name(value_id::lsc_r_##kind), write_lsc<&L::kind, 0>, read_lsc<&L::kind, 0>}, \
        {value_name(value_id::lsc_gr_##kind), write_lsc<&L::kind, 1>, read_lsc<&L::kind, 1>}, \
        {value_name(value_id::lsc_gb_##kind), write_lsc<&L::kind, 2>, read_lsc<&L::kind, 2>}, \
        {value_name(value_id::lsc_b_##kind), write_lsc<&L::kind, 3>, read_lsc<&L::kind, 3>}

}  // namespace

// The order here is the order in the file: the reader matches fields to entries by position and
// refuses a header that differs. csv_format stays first, so that a row of another format is
// refused before its other fields are parsed, and because the reader's message about a foreign
// file names entry 0. Moving, renaming or adding an entry makes CSVs written before unreadable.
const csv_column kLotCsvColumns[] = {
    {"csv_format", write_format, read_format},
    {"path", write_path, read_path},
    {"size", write_size, read_size},
    {"kind", write_kind, read_kind},
    {"otp_status", write_status, read_status},
    {"failing", write_failing, read_nothing},
    {"error", write_error, read_error},
    {"module_id", write_module_byte<&M::module_id>, read_module_byte<&M::module_id>},
    {"year", write_module_byte<&M::year>, read_module_byte<&M::year>},
    {"month", write_module_byte<&M::month>, read_module_byte<&M::month>},
    {"day", write_module_byte<&M::day>, read_module_byte<&M::day>},
    {"module_info", write_module_info, read_module_info},
    {value_name(value_id::wb_rg), write_number<&R::white_balance, &W::rg>, read_number<&R::white_balance, &W::rg>},
    {value_name(value_id::wb_bg), write_number<&R::white_balance, &W::bg>, read_number<&R::white_balance, &W::bg>},
    {value_name(value_id::wb_grgb), write_number<&R::white_balance, &W::grgb>, read_number<&R::white_balance, &W::grgb>},
    {value_name(value_id::golden_rg), write_number<&R::white_balance, &W::golden_rg>, read_number<&R::white_balance, &W::golden_rg>},
    {value_name(value_id::golden_bg), write_number<&R::white_balance, &W::golden_bg>, read_number<&R::white_balance, &W::golden_bg>},
    {value_name(value_id::golden_grgb), write_number<&R::white_balance, &W::golden_grgb>, read_number<&R::white_balance, &W::golden_grgb>},
    {value_name(value_id::deviation_rg), write_number<&R::white_balance, &W::deviation_rg>, read_number<&R::white_balance, &W::deviation_rg>},
    {value_name(value_id::deviation_bg), write_number<&R::white_balance, &W::deviation_bg>, read_number<&R::white_balance, &W::deviation_bg>},
    {"wb_limit", write_wb_limit, read_wb_limit},
    {value_name(value_id::af_infinity_read), write_int<&R::autofocus, &A::infinity_read>, read_int<&R::autofocus, &A::infinity_read>},
    {value_name(value_id::af_macro_read), write_int<&R::autofocus, &A::macro_read>, read_int<&R::autofocus, &A::macro_read>},
    {value_name(value_id::af_start_read), write_int<&R::autofocus, &A::start_read>, read_int<&R::autofocus, &A::start_read>},
    {value_name(value_id::af_infinity), write_int<&R::autofocus, &A::infinity>, read_int<&R::autofocus, &A::infinity>},
    {value_name(value_id::af_macro), write_int<&R::autofocus, &A::macro>, read_int<&R::autofocus, &A::macro>},
    {value_name(value_id::af_stroke), write_int<&R::autofocus, &A::stroke>, read_int<&R::autofocus, &A::stroke>},
    {"af_range", write_af_range, read_af_range},
    LSC_CHANNELS(centre),
    LSC_CHANNELS(corner),
    LSC_CHANNELS(falloff),
    {value_name(value_id::pdaf_left_mean), write_number<&R::pdaf, &P::left_mean>, read_number<&R::pdaf, &P::left_mean>},
    {value_name(value_id::pdaf_right_mean), write_number<&R::pdaf, &P::right_mean>, read_number<&R::pdaf, &P::right_mean>},
    {"sha256", write_sha256, read_sha256},
    {"module_info_outcome", write_outcome<0>, read_outcome<0>},
    {"white_balance_outcome", write_outcome<1>, read_outcome<1>},
    {"autofocus_outcome", write_outcome<2>, read_outcome<2>},
    {"lens_shading_outcome", write_outcome<3>, read_outcome<3>},
    {"pdaf_outcome", write_outcome<4>, read_outcome<4>},
    {"arcsoft_outcome", write_outcome<5>, read_outcome<5>},
    {"blank", write_blank, read_blank},
    {"date", write_date, read_nothing},
    // Left to the parent in a worker's row (lot_csv_parts).
    {"golden_set", write_golden_set, read_nothing},
    // After the columns a reader of an earlier CSV knows.
    {value_name(value_id::signed_deviation_rg), write_number<&R::white_balance, &W::signed_deviation_rg>,
     read_number<&R::white_balance, &W::signed_deviation_rg>},
    {value_name(value_id::signed_deviation_bg), write_number<&R::white_balance, &W::signed_deviation_bg>,
     read_number<&R::white_balance, &W::signed_deviation_bg>},
    {"fill", write_fill, read_fill},
#define OTPTOOL_DERIVED_COLUMN(id, ...) {value_name(value_id::id), write_derived<value_id::id>, read_nothing},
    OTPTOOL_DERIVED_LOT_VALUES(OTPTOOL_DERIVED_COLUMN)
#undef OTPTOOL_DERIVED_COLUMN
};
// Counted here because the header declares the array without a bound, where std::size cannot work.
// The groups column that ends each line is not included; the reader adds 1 for it.
const std::size_t kLotCsvColumnCount = std::size(kLotCsvColumns);

}  // namespace tavik::otptool
