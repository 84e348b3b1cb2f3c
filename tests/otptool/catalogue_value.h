// SPDX-License-Identifier: Apache-2.0
// Values more for the lot's catalogue, in a test build of otptool only, each
// worked out from fields the rows hold: the AF travel as read (a whole
// number) and the module's r/g over its b/g (a float, as the driver's ratios
// are). The catalogue test finds them in every output the lot makes.
#pragma once

#define OTPTOOL_DERIVED_LOT_VALUES(X) \
    X(af_travel_read, "af_travel_read", "AF travel as read (macro - infinity)", \
      ([](const lot_row& r) -> std::optional<double> { \
          if (!r.autofocus) return std::nullopt; \
          return static_cast<double>(r.autofocus->macro_read) - r.autofocus->infinity_read; \
      }), \
      none, autofocus, plain, whole) \
    X(wb_rg_over_bg, "wb_rg_over_bg", "module r/g over b/g", \
      ([](const lot_row& r) -> std::optional<double> { \
          if (!r.white_balance) return std::nullopt; \
          return r.white_balance->rg / r.white_balance->bg; \
      }), \
      none, white_balance, plain, real32)
