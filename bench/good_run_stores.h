// SPDX-License-Identifier: Apache-2.0
// What a decoding run of a good module stores into the host's record, by
// type: the work the floor has to match.
#pragma once

#include <cstddef>

#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik::bench {

inline constexpr std::size_t kChannels = 4;  // r, gr, gb, b

// Four tables of four 221-point channels, r/g and b/g (16 each), gr/gb.
inline constexpr std::size_t kStoredFloats =
    TAVIK_LSC_TABLES * kChannels * TAVIK_LSC_MESH_POINTS + 16 + 16 + 1;

// The four mesh sizes, the three DAC codes, the PDAF header (3), both gain
// maps cleared in full (2 x 475), the PDCCC header (3) and its 48 coefficients.
inline constexpr std::size_t kStoredWords =
    TAVIK_LSC_TABLES + 3 + 3 + 2 * TAVIK_PDAF_GAIN_MAP_ENTRIES + 3 + 48;

static_assert(kStoredFloats == 3569);
static_assert(kStoredWords == 1011);

}  // namespace tavik::bench
