// SPDX-License-Identifier: Apache-2.0
// What the driver made of the calibration sections, from the run's values.
// A section the driver did not decode has its verdict and its item flag
// only.
#include <charconv>
#include <cstdio>
#include <cmath>

#include "decode_document.h"
#include "production_day.h"

namespace tavik::otptool {

namespace {

const char* verdict(const run_result& run, otp::section_id id) { return verdict_name(run.section(id)); }

// Year, month and day are written as they stand even when they form no date, so the numbers behind
// a null date can still be seen.
json module_info(const run_result& run, const std::optional<module_info_values>& m) {
    json out = {{"verdict", verdict(run, otp::section_id::module_info)}};
    if (!m) return out;
    char hex[8];
    // Zero-padded to two digits, so an id of 7 gives 0x07; those four characters and the
    // terminator fit the buffer.
    std::snprintf(hex, sizeof hex, "0x%02x", m->module_id);
    const std::optional<std::string> date = date_text(date_of(*m));
    out["module_id"] = m->module_id;
    out["module_id_hex"] = hex;
    out["year"] = m->year;
    out["month"] = m->month;
    out["day"] = m->day;
    out["date"] = date ? json(*date) : json(nullptr);  // null: the bytes form no date
    return out;
}

json white_balance(const run_result& run, const std::optional<white_balance_values>& w) {
    json out = {{"verdict", verdict(run, otp::section_id::white_balance)}, {"is_wbc", run.record->items[TAVIK_ITEM_WB]}};
    if (!w) return out;
    out["words"] = {{"wb_rg", w->words.rg},
                    {"wb_bg", w->words.bg},
                    {"wb_grgb", w->words.grgb},
                    {"wb_golden_rg", w->words.golden_rg},
                    {"wb_golden_bg", w->words.golden_bg},
                    {"wb_golden_grgb", w->words.golden_grgb}};
    // The ratios from here on pass through float_value, so an infinite or NaN one becomes null and
    // the other fields keep their values.
    out["record"] = {{"r_over_g", float_value(w->rg)},
                     {"b_over_g", float_value(w->bg)},
                     {"gr_over_gb", float_value(w->grgb)},
                     {"entries", w->entries},
                     {"entries_equal", w->entries_equal}};
    out["golden"] = {{"r_over_g", float_value(w->golden_rg)},
                     {"b_over_g", float_value(w->golden_bg)},
                     {"gr_over_gb", float_value(w->golden_grgb)}};
    out["module_gr_over_gb"] = float_value(w->module_grgb);
    out["deviation"] = {{"r_over_g", float_value(w->deviation_rg)}, {"b_over_g", float_value(w->deviation_bg)}};
    out["limit"] = float_value(otp::kGoldenLimit);
    // Taken from the flag in the values, not worked out again from the deviation and limit written
    // above.
    out["limit_verdict"] = w->beyond_limit ? "beyond" : "within";
    return out;
}

json autofocus(const run_result& run, const std::optional<autofocus_values>& a) {
    json out = {{"verdict", verdict(run, otp::section_id::autofocus)}, {"is_afc", run.record->items[TAVIK_ITEM_AF]}};
    if (!a) return out;
    // The cast reads the low 16 bits as a signed number, so a word of 0xFFF6 is shown as -10.
    out["as_read"] = {{"macro", static_cast<int16_t>(a->macro_read)},
                      {"infinity", static_cast<int16_t>(a->infinity_read)},
                      {"start_dac", static_cast<int16_t>(a->start_read)}};
    out["stroke"] = a->stroke;
    out["with_margin"] = {{"macro", a->margined.macro}, {"infinity", a->margined.infinity}};
    out["stored"] = {{"macro_dac", a->macro}, {"infinity_dac", a->infinity}, {"starting_dac", a->starting}};
    out["range_verdict"] = a->out_of_range ? "out_of_range" : "within";
    return out;
}

}  // namespace

// Widening a float directly brings out digits it never stood for: 0.1f would print as
// 0.10000000149011612. to_chars gives the shortest text that reads back as the same float, here
// 0.1, and the double nearest to that text prints just as briefly. Both callers below rule out
// infinity and NaN first.
double shortest_double(float v) {
    char text[32];
    // One byte is held back because to_chars writes no terminator and strtod needs one.
    const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, v);
    *end = '\0';
    return std::strtod(text, nullptr);
}

// Gives a plain number in every case, at the price that a 0.0 from infinity or NaN looks like a
// real zero; float_value keeps the two apart.
double shown_float(float v) { return std::isfinite(v) ? shortest_double(v) : 0.0; }

// JSON has no notation for infinity or NaN, hence the null.
json float_value(float v) {
    if (!std::isfinite(v)) return nullptr;
    return shortest_double(v);
}

json calibration_report(const run_result& run, const calibration_values& values) {
    json out = json::object();
    out["module_info"] = module_info(run, values.module);
    out["white_balance"] = white_balance(run, values.white_balance);
    out["autofocus"] = autofocus(run, values.autofocus);
    json lsc = {{"verdict", verdict(run, otp::section_id::lens_shading)}, {"is_lsc", run.record->items[TAVIK_ITEM_LSC]}};
    // update merges the details into the object that holds the verdict, so they sit beside it; a
    // detail named "verdict" would overwrite it.
    if (values.lens_shading) lsc.update(lens_shading_report(*values.lens_shading));
    out["lens_shading"] = lsc;
    json pdaf = {{"verdict", verdict(run, otp::section_id::pdaf)}};
    if (values.pdaf) pdaf.update(pdaf_report(*values.pdaf));
    out["pdaf"] = pdaf;
    return out;
}

}  // namespace tavik::otptool
