// SPDX-License-Identifier: Apache-2.0
// One value more for the lot's catalogue, in a test build of otptool only:
// the AF travel as read, worked out from the two words. The catalogue test
// finds it in every output the lot makes.
#pragma once

#define OTPTOOL_DERIVED_LOT_VALUES(X) \
    X(af_travel_read, "af_travel_read", "AF travel as read (macro - infinity)", \
      ([](const lot_row& r) -> std::optional<double> { \
          if (!r.autofocus) return std::nullopt; \
          return static_cast<double>(r.autofocus->macro_read) - r.autofocus->infinity_read; \
      }), \
      none, autofocus, plain, whole)
