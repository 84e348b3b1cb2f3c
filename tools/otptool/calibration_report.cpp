// SPDX-License-Identifier: Apache-2.0
// What the driver made of the calibration sections. Values the driver
// stores (ratios, margined codes, meshes, maps) are read from the record it
// filled; a section the driver did not accept has null in their place. The
// golden ratios, the deviations and the margined codes as computed, which the
// driver does not store as such, come from the format's own arithmetic.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "decode_document.h"
#include "format/calibration.h"
#include "format/otp_layout.h"

namespace tavik::otptool {

namespace {

namespace field = otp::field;

const json& verdict(const json& sections, otp::section_id id) {
    return sections[static_cast<std::size_t>(id)]["verdict"];
}

// Only the exact text "ok" counts; any other verdict leaves the section's values out.
bool accepted(const json& sections, otp::section_id id) { return verdict(sections, id) == "ok"; }

// The validity flags as the item report stored them.
uint32_t is_afc(const eeprom_ctrl& r) { return r.items[1]; }
uint32_t is_wbc(const eeprom_ctrl& r) { return r.items[2]; }
uint32_t is_lsc(const eeprom_ctrl& r) { return r.items[3]; }

// The null test has to come first, because get<uint32_t>() throws on a null value. With no status
// value, every bit reads as clear.
bool status_bit(const json& otp_status, uint32_t bit) {
    return !otp_status["value"].is_null() && (otp_status["value"].get<uint32_t>() & bit) != 0;
}

int16_t signed_word(std::span<const uint8_t> image, uint32_t offset) { return otp::signed_word_at(image.data(), offset); }

json module_info(const decode_inputs& in, const json& sections) {
    json out = {{"verdict", verdict(sections, otp::section_id::module_info)}};
    if (!accepted(sections, otp::section_id::module_info)) return out;
    const uint8_t id = in.image[field::module_id];
    const uint8_t year = in.image[field::module_year], month = in.image[field::module_month],
                  day = in.image[field::module_day];
    char hex[8], date[32];
    std::snprintf(hex, sizeof hex, "0x%02x", id);
    // The year byte counts from 2000, so 26, 3, 14 becomes "2026-03-14". The bytes are not
    // range-checked, but even 255 in all three gives "2255-255-255", which fits the buffer.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2000 + year, month, day);
    out["module_id"] = id;
    out["module_id_hex"] = hex;
    out["year"] = year;
    out["month"] = month;
    out["day"] = day;
    out["date"] = date;
    return out;
}

json white_balance(const decode_inputs& in, const json& sections, const json& otp_status) {
    json out = {{"verdict", verdict(sections, otp::section_id::white_balance)}, {"is_wbc", is_wbc(in.record)}};
    if (is_wbc(in.record) == 0) return out;
    const eeprom_ctrl& r = in.record;
    auto word = [&](uint32_t offset) { return otp::word_at(in.image.data(), offset); };
    out["words"] = {{"wb_rg", word(field::wb_rg)},
                    {"wb_bg", word(field::wb_bg)},
                    {"wb_grgb", word(field::wb_grgb)},
                    {"wb_golden_rg", word(field::wb_golden_rg)},
                    {"wb_golden_bg", word(field::wb_golden_bg)},
                    {"wb_golden_grgb", word(field::wb_golden_grgb)}};
    bool entries_equal = true;
    // Only entry 0 is reported below, so this tells the reader whether it stands for the whole
    // array. The comparison is exact, and the bound taken from r_over_g also serves b_over_g.
    for (std::size_t i = 1; i < std::size(r.r_over_g); ++i)
        entries_equal = entries_equal && r.r_over_g[i] == r.r_over_g[0] && r.b_over_g[i] == r.b_over_g[0];
    out["record"] = {{"r_over_g", float_value(r.r_over_g[0])},
                     {"b_over_g", float_value(r.b_over_g[0])},
                     {"gr_over_gb", float_value(r.gr_over_gb)},
                     {"entries", std::size(r.r_over_g)},
                     {"entries_equal", entries_equal}};
    const float golden_rg = otp::wb_ratio(word(field::wb_golden_rg)), golden_bg = otp::wb_ratio(word(field::wb_golden_bg));
    out["golden"] = {{"r_over_g", float_value(golden_rg)},
                     {"b_over_g", float_value(golden_bg)},
                     {"gr_over_gb", float_value(otp::wb_ratio(word(field::wb_golden_grgb)))}};
    out["module_gr_over_gb"] = float_value(otp::wb_ratio(word(field::wb_grgb)));
    // This sets the recorded ratio against the golden one worked out from the image. A result that
    // is not finite comes out as null.
    out["deviation"] = {{"r_over_g", float_value(otp::golden_deviation(r.r_over_g[0], golden_rg))},
                        {"b_over_g", float_value(otp::golden_deviation(r.b_over_g[0], golden_bg))}};
    out["limit"] = float_value(otp::kGoldenLimit);
    // The verdict repeats the driver's own decision from its status bit; it is not worked out
    // again from the deviation and limit shown beside it.
    out["limit_verdict"] = status_bit(otp_status, otp::OTP_ERR_AWB_LIMIT) ? "beyond" : "within";
    return out;
}

json autofocus(const decode_inputs& in, const json& sections, const json& otp_status) {
    json out = {{"verdict", verdict(sections, otp::section_id::autofocus)}, {"is_afc", is_afc(in.record)}};
    if (is_afc(in.record) == 0) return out;
    const int16_t macro = signed_word(in.image, field::af_macro), infinity = signed_word(in.image, field::af_infinity);
    out["as_read"] = {{"macro", macro}, {"infinity", infinity}, {"start_dac", signed_word(in.image, field::af_start_dac)}};
    // Worked out again from the words as read, so that it can be set beside the codes the driver
    // stored. Macro goes first and infinity second; both are int16_t, so the compiler would not
    // notice a swap.
    const otp::af_codes codes = otp::af_margined(macro, infinity);
    out["stroke"] = codes.stroke;
    out["with_margin"] = {{"macro", codes.macro}, {"infinity", codes.infinity}};
    out["stored"] = {{"macro_dac", in.record.macro_dac},
                     {"infinity_dac", in.record.infinity_dac},
                     {"starting_dac", in.record.starting_dac}};
    out["range_verdict"] = status_bit(otp_status, otp::OTP_ERR_AF_RANGE) ? "out_of_range" : "within";
    return out;
}

}  // namespace

// Goes through text to drop the digits that widening a float adds: 0.1f converted directly is
// 0.10000000149011612 as a double, but here it becomes 0.1. The result still converts back to the
// same float.
double shortest_double(float v) {
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float. It
    // adds no terminator, so one byte is held back for the one strtod needs.
    const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, v);
    *end = '\0';
    return std::strtod(text, nullptr);
}

json float_value(float v) {
    // JSON has no way to write NaN or infinity, so these become null.
    if (!std::isfinite(v)) return nullptr;
    return shortest_double(v);
}

json calibration_report(const decode_inputs& in, const json& sections, const json& otp_status) {
    json out = json::object();
    out["module_info"] = module_info(in, sections);
    out["white_balance"] = white_balance(in, sections, otp_status);
    out["autofocus"] = autofocus(in, sections, otp_status);
    json lsc = {{"verdict", verdict(sections, otp::section_id::lens_shading)}, {"is_lsc", is_lsc(in.record)}};
    // update merges the keys into this object, so a key of the same name in the report would
    // replace verdict or is_lsc.
    if (is_lsc(in.record) != 0) lsc.update(lens_shading_report(in.record));
    out["lens_shading"] = lsc;
    json pdaf = {{"verdict", verdict(sections, otp::section_id::pdaf)}};
    // The gate here is the verdict, as no validity flag is read for PDAF.
    if (accepted(sections, otp::section_id::pdaf)) pdaf.update(pdaf_report(in.record));
    out["pdaf"] = pdaf;
    return out;
}

}  // namespace tavik::otptool
