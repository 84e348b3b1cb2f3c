// SPDX-License-Identifier: Apache-2.0
#include "lot_values.h"

#include <cstring>

namespace tavik::otptool {

namespace {

template <auto member>
std::optional<double> wb(const lot_row& r) {
    if (!r.white_balance) return std::nullopt;
    return static_cast<double>((*r.white_balance).*member);
}

template <auto member>
std::optional<double> af(const lot_row& r) {
    if (!r.autofocus) return std::nullopt;
    return static_cast<double>((*r.autofocus).*member);
}

template <auto member, std::size_t channel>
std::optional<double> lsc(const lot_row& r) {
    if (!r.lens_shading) return std::nullopt;
    return static_cast<double>(((*r.lens_shading).*member)[channel]);
}

template <auto member>
std::optional<double> pdaf(const lot_row& r) {
    if (!r.pdaf) return std::nullopt;
    return (*r.pdaf).*member;
}

using W = white_balance_values;
using A = autofocus_values;
using L = lens_shading_values;
using P = pdaf_values;

}  // namespace

const value_column kValueColumns[kValueCount] = {
    {"wb_rg", "module r/g", wb<&W::rg>, value_limit::golden_rg, otp::section_id::white_balance},
    {"wb_bg", "module b/g", wb<&W::bg>, value_limit::golden_bg, otp::section_id::white_balance},
    {"wb_grgb", "gr/gb as stored", wb<&W::grgb>, value_limit::none, otp::section_id::white_balance},
    {"golden_rg", "golden r/g", wb<&W::golden_rg>, value_limit::none, otp::section_id::white_balance},
    {"golden_bg", "golden b/g", wb<&W::golden_bg>, value_limit::none, otp::section_id::white_balance},
    {"golden_grgb", "golden gr/gb", wb<&W::golden_grgb>, value_limit::none, otp::section_id::white_balance},
    {"deviation_rg", "r/g deviation from golden", wb<&W::deviation_rg>, value_limit::golden_deviation, otp::section_id::white_balance},
    {"deviation_bg", "b/g deviation from golden", wb<&W::deviation_bg>, value_limit::golden_deviation, otp::section_id::white_balance},
    {"af_infinity_read", "AF infinity as read", af<&A::infinity_read>, value_limit::none, otp::section_id::autofocus},
    {"af_macro_read", "AF macro as read", af<&A::macro_read>, value_limit::none, otp::section_id::autofocus},
    {"af_start_read", "AF start as read", af<&A::start_read>, value_limit::none, otp::section_id::autofocus},
    {"af_infinity", "AF infinity with margin", af<&A::infinity>, value_limit::none, otp::section_id::autofocus},
    {"af_macro", "AF macro with margin", af<&A::macro>, value_limit::none, otp::section_id::autofocus},
    {"af_stroke", "AF stroke (macro - infinity)", af<&A::stroke>, value_limit::stroke, otp::section_id::autofocus},
    {"lsc_r_centre", "LSC R centre", lsc<&L::centre, 0>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_gr_centre", "LSC Gr centre", lsc<&L::centre, 1>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_gb_centre", "LSC Gb centre", lsc<&L::centre, 2>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_b_centre", "LSC B centre", lsc<&L::centre, 3>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_r_corner", "LSC R corner mean", lsc<&L::corner, 0>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_gr_corner", "LSC Gr corner mean", lsc<&L::corner, 1>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_gb_corner", "LSC Gb corner mean", lsc<&L::corner, 2>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_b_corner", "LSC B corner mean", lsc<&L::corner, 3>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_r_falloff", "LSC R corner / centre", lsc<&L::falloff, 0>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_gr_falloff", "LSC Gr corner / centre", lsc<&L::falloff, 1>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_gb_falloff", "LSC Gb corner / centre", lsc<&L::falloff, 2>, value_limit::none, otp::section_id::lens_shading},
    {"lsc_b_falloff", "LSC B corner / centre", lsc<&L::falloff, 3>, value_limit::none, otp::section_id::lens_shading},
    {"pdaf_left_mean", "PDAF left gain mean", pdaf<&P::left_mean>, value_limit::none, otp::section_id::pdaf},
    {"pdaf_right_mean", "PDAF right gain mean", pdaf<&P::right_mean>, value_limit::none, otp::section_id::pdaf},
    {"signed_deviation_rg", "r/g signed deviation from golden", wb<&W::signed_deviation_rg>, value_limit::signed_golden_deviation, otp::section_id::white_balance},
    {"signed_deviation_bg", "b/g signed deviation from golden", wb<&W::signed_deviation_bg>, value_limit::signed_golden_deviation, otp::section_id::white_balance},
};

std::size_t value_index(const char* name) {
    for (std::size_t i = 0; i < kValueCount; ++i)
        if (std::strcmp(kValueColumns[i].name, name) == 0) return i;
    return kValueCount;
}

}  // namespace tavik::otptool
