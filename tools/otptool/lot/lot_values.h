// SPDX-License-Identifier: Apache-2.0
// The calibration values the lot view summarises, one column each, in the
// order of the CSV: how to take each from a row and which limit applies.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>

#include "format/otp_layout.h"
#include "lot_row.h"

namespace tavik::otptool {

enum class value_limit : uint8_t {
    none,
    golden_deviation,  // beyond: above the golden limit
    signed_golden_deviation,  // beyond: below minus or above plus the golden limit
    stroke,            // beyond: outside the stroke the range test accepts
    golden_rg,         // no count; histograms draw the golden r/g ± the limit
    golden_bg,
};

// How a value is held, and so how the CSV writes it: a float the driver
// computed (written as its shortest float text), a double, or a whole number.
enum class value_kind : uint8_t { real32, real64, whole };

struct value_column {
    const char* name;   // as in the CSV header
    const char* label;  // for people
    std::optional<double> (*get)(const lot_row& row);
    value_limit limit;
    otp::section_id section;  // the section it is decoded from: its outcome says whether the driver passed it
    value_kind kind;
};

// The lot's values, one line each in the order of the CSV: the handle code
// uses, the name the CSV, the JSON and the limits file use, the label, how
// it is taken from a row, its limit, its section, whether it is a key
// value (charted per subgroup, split by group, compared with a baseline) and
// how it is held. Its getters are those of lot_values.cpp. The values worked
// out from others (OTPTOOL_DERIVED_LOT_VALUES) come last.
#define OTPTOOL_LOT_VALUES(X) OTPTOOL_STORED_LOT_VALUES(X) OTPTOOL_DERIVED_LOT_VALUES(X)

// The values the lot's rows hold: each has a CSV column of its own, written
// and read back by lot_csv_columns.cpp.
#define OTPTOOL_STORED_LOT_VALUES(X) \
    X(wb_rg, "wb_rg", "module r/g", (wb<&W::rg>), golden_rg, white_balance, key, real32) \
    X(wb_bg, "wb_bg", "module b/g", (wb<&W::bg>), golden_bg, white_balance, key, real32) \
    X(wb_grgb, "wb_grgb", "gr/gb as stored", (wb<&W::grgb>), none, white_balance, plain, real32) \
    X(golden_rg, "golden_rg", "golden r/g", (wb<&W::golden_rg>), none, white_balance, plain, real32) \
    X(golden_bg, "golden_bg", "golden b/g", (wb<&W::golden_bg>), none, white_balance, plain, real32) \
    X(golden_grgb, "golden_grgb", "golden gr/gb", (wb<&W::golden_grgb>), none, white_balance, plain, real32) \
    X(deviation_rg, "deviation_rg", "r/g deviation from golden", (wb<&W::deviation_rg>), golden_deviation, white_balance, plain, real32) \
    X(deviation_bg, "deviation_bg", "b/g deviation from golden", (wb<&W::deviation_bg>), golden_deviation, white_balance, plain, real32) \
    X(af_infinity_read, "af_infinity_read", "AF infinity as read", (af<&A::infinity_read>), none, autofocus, key, whole) \
    X(af_macro_read, "af_macro_read", "AF macro as read", (af<&A::macro_read>), none, autofocus, key, whole) \
    X(af_start_read, "af_start_read", "AF start as read", (af<&A::start_read>), none, autofocus, plain, whole) \
    X(af_infinity, "af_infinity", "AF infinity with margin", (af<&A::infinity>), none, autofocus, plain, whole) \
    X(af_macro, "af_macro", "AF macro with margin", (af<&A::macro>), none, autofocus, plain, whole) \
    X(af_stroke, "af_stroke", "AF stroke (macro - infinity)", (af<&A::stroke>), stroke, autofocus, key, whole) \
    X(lsc_r_centre, "lsc_r_centre", "LSC R centre", (lsc<&L::centre, 0>), none, lens_shading, plain, real32) \
    X(lsc_gr_centre, "lsc_gr_centre", "LSC Gr centre", (lsc<&L::centre, 1>), none, lens_shading, plain, real32) \
    X(lsc_gb_centre, "lsc_gb_centre", "LSC Gb centre", (lsc<&L::centre, 2>), none, lens_shading, plain, real32) \
    X(lsc_b_centre, "lsc_b_centre", "LSC B centre", (lsc<&L::centre, 3>), none, lens_shading, plain, real32) \
    X(lsc_r_corner, "lsc_r_corner", "LSC R corner mean", (lsc<&L::corner, 0>), none, lens_shading, plain, real32) \
    X(lsc_gr_corner, "lsc_gr_corner", "LSC Gr corner mean", (lsc<&L::corner, 1>), none, lens_shading, plain, real32) \
    X(lsc_gb_corner, "lsc_gb_corner", "LSC Gb corner mean", (lsc<&L::corner, 2>), none, lens_shading, plain, real32) \
    X(lsc_b_corner, "lsc_b_corner", "LSC B corner mean", (lsc<&L::corner, 3>), none, lens_shading, plain, real32) \
    X(lsc_r_falloff, "lsc_r_falloff", "LSC R corner / centre", (lsc<&L::falloff, 0>), none, lens_shading, key, real32) \
    X(lsc_gr_falloff, "lsc_gr_falloff", "LSC Gr corner / centre", (lsc<&L::falloff, 1>), none, lens_shading, key, real32) \
    X(lsc_gb_falloff, "lsc_gb_falloff", "LSC Gb corner / centre", (lsc<&L::falloff, 2>), none, lens_shading, key, real32) \
    X(lsc_b_falloff, "lsc_b_falloff", "LSC B corner / centre", (lsc<&L::falloff, 3>), none, lens_shading, key, real32) \
    X(pdaf_left_mean, "pdaf_left_mean", "PDAF left gain mean", (pdaf<&P::left_mean>), none, pdaf, plain, real64) \
    X(pdaf_right_mean, "pdaf_right_mean", "PDAF right gain mean", (pdaf<&P::right_mean>), none, pdaf, plain, real64) \
    X(signed_deviation_rg, "signed_deviation_rg", "r/g signed deviation from golden", (wb<&W::signed_deviation_rg>), signed_golden_deviation, white_balance, plain, real32) \
    X(signed_deviation_bg, "signed_deviation_bg", "b/g signed deviation from golden", (wb<&W::signed_deviation_bg>), signed_golden_deviation, white_balance, plain, real32)

// Values worked out from the stored ones by their getter alone. The CSV
// writes each after its other columns and reads none back: a row read from it
// gives the value again. A build names a header of them in
// OTPTOOL_DERIVED_LOT_VALUES_HEADER (the catalogue test's build does); this
// one has none.
#ifdef OTPTOOL_DERIVED_LOT_VALUES_HEADER
#include OTPTOOL_DERIVED_LOT_VALUES_HEADER
#endif
#ifndef OTPTOOL_DERIVED_LOT_VALUES
#define OTPTOOL_DERIVED_LOT_VALUES(X)
#endif

enum class value_id : std::size_t {
#define OTPTOOL_VALUE_ID(id, ...) id,
    OTPTOOL_LOT_VALUES(OTPTOOL_VALUE_ID)
#undef OTPTOOL_VALUE_ID
};

#define OTPTOOL_VALUE_ONE(...) +1
inline constexpr std::size_t kValueCount = 0 OTPTOOL_LOT_VALUES(OTPTOOL_VALUE_ONE);
#undef OTPTOOL_VALUE_ONE

#define OTPTOOL_VALUE_NAME(id, name, ...) name,
inline constexpr const char* kValueNames[kValueCount] = {OTPTOOL_LOT_VALUES(OTPTOOL_VALUE_NAME)};
#undef OTPTOOL_VALUE_NAME

#define OTPTOOL_KEY_VALUE_key true
#define OTPTOOL_KEY_VALUE_plain false
#define OTPTOOL_VALUE_KEY(id, name, label, get, limit, section, key, kind) OTPTOOL_KEY_VALUE_##key,
inline constexpr bool kIsKeyValue[kValueCount] = {OTPTOOL_LOT_VALUES(OTPTOOL_VALUE_KEY)};
#undef OTPTOOL_VALUE_KEY

constexpr std::size_t index_of(value_id v) { return static_cast<std::size_t>(v); }
constexpr const char* value_name(value_id v) { return kValueNames[index_of(v)]; }

// The names of the key values, in the catalogue's order.
template <std::size_t N = std::count(std::begin(kIsKeyValue), std::end(kIsKeyValue), true)>
constexpr std::array<const char*, N> key_value_names() {
    std::array<const char*, N> out{};
    std::size_t k = 0;
    for (std::size_t v = 0; v < kValueCount; ++v)
        if (kIsKeyValue[v]) out[k++] = kValueNames[v];
    return out;
}

extern const value_column kValueColumns[kValueCount];

// The index of a column by name; kValueCount when there is none.
std::size_t value_index(const char* name);

}  // namespace tavik::otptool
