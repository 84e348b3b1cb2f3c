// SPDX-License-Identifier: Apache-2.0
#include "floor_passes.h"

#include "good_run_stores.h"

namespace tavik::bench {

namespace {

// N is deduced from the array itself, so the count returned follows the record's declaration if a
// member changes size.
template <typename T, std::size_t N>
std::size_t fill(T (&slots)[N], T value) {
    for (T& slot : slots) slot = value;
    return N;
}

std::size_t store_floats(eeprom_ctrl& ctrl, float value) {
    std::size_t n = 0;
    // Each table adds 4 x 221 = 884 floats, so four give 3536; the two ratio arrays add 32 and
    // gr_over_gb one, which makes 3569.
    for (lsc_table& t : ctrl.lsc_tables)
        n += fill(t.r_gain, value) + fill(t.gr_gain, value) + fill(t.gb_gain, value) + fill(t.b_gain, value);
    n += fill(ctrl.r_over_g, value) + fill(ctrl.b_over_g, value);
    ctrl.gr_over_gb = value;
    return n + 1;
}

std::size_t store_words(eeprom_ctrl& ctrl, uint16_t value) {
    for (lsc_table& t : ctrl.lsc_tables) t.mesh_size = value;
    ctrl.macro_dac = ctrl.infinity_dac = ctrl.starting_dac = static_cast<int16_t>(value);
    pdaf_gain_block& gain = ctrl.pdaf_gain;
    gain.VersionNum = gain.MapWidth = gain.MapHeight = value;
    // Four mesh sizes, three DAC codes and three header words make 10; the maps bring it to 960,
    // and 3 + 48 more to 1011.
    std::size_t n = TAVIK_LSC_TABLES + 3 + 3;
    n += fill(gain.Left_GainMap, value) + fill(gain.Right_GainMap, value);
    pdccc_block& pdccc = ctrl.pdccc;
    pdccc.pdccc_q_format = pdccc.pdccc_width = pdccc.pdccc_height = value;
    for (std::size_t k = 0; k < 48; ++k) pdccc.pdccc_table[k] = static_cast<int16_t>(value);
    return n + 3 + 48;
}

}  // namespace

uint32_t sum_image(const uint8_t* image, uint32_t size) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < size; ++k) sum += image[k];
    return sum;
}

store_counts store_like_a_good_run(eeprom_ctrl& ctrl, uint32_t seed) {
    const std::size_t floats = store_floats(ctrl, static_cast<float>(seed));
    // The words keep only the seed's low 16 bits: 70000 is stored as 4464.
    return {floats, store_words(ctrl, static_cast<uint16_t>(seed))};
}

}  // namespace tavik::bench
