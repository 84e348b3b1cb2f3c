// SPDX-License-Identifier: Apache-2.0
#include "lot_values.h"

#include <cstring>
#include <string_view>

namespace tavik::otptool {

namespace {

// The member is a template argument, so each instantiation is a plain function that fits
// value_column::get. A row without the section gives nullopt, which keeps a missing value distinct
// from a stored zero.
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

// The channel is not range-checked; the catalogue passes 0 to 3 for R, Gr, Gb and B.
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

// Initialisers follow the member order of value_column; id and key are dropped. A getter such as
// (lsc<&L::centre, 0>) needs its outer parentheses, or its comma would split the macro argument.
#define OTPTOOL_VALUE_COLUMN(id, name, label, get, limit, section, key, kind) \
    {name, label, get, value_limit::limit, otp::section_id::section, value_kind::kind},
const value_column kValueColumns[kValueCount] = {OTPTOOL_LOT_VALUES(OTPTOOL_VALUE_COLUMN)};
#undef OTPTOOL_VALUE_COLUMN

// The handle and the name are spelt alike.
#define OTPTOOL_VALUE_SPELLING(id, name, ...) static_assert(std::string_view(#id) == name);
OTPTOOL_LOT_VALUES(OTPTOOL_VALUE_SPELLING)
#undef OTPTOOL_VALUE_SPELLING

std::size_t value_index(const char* name) {
    for (std::size_t i = 0; i < kValueCount; ++i)
        if (std::strcmp(kValueColumns[i].name, name) == 0) return i;
    // One past the last valid index, so compare with it before indexing kValueColumns.
    return kValueCount;
}

}  // namespace tavik::otptool
