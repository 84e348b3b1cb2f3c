// SPDX-License-Identifier: Apache-2.0
#include "calibration_values.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace tavik::otptool {

namespace {

namespace field = otp::field;
using otp::kMeshColumns;
using otp::kMeshRows;
// table() and mesh_mean() read kMeshPoints words from a gain map, so a map of another size would
// be overrun or only partly read.
static_assert(field::pdaf_map_entries == kMeshPoints, "a PDAF gain map has a mesh's points");

constexpr uint32_t kCentre = otp::kMeshCentre;
constexpr const uint32_t (&kCorners)[4] = otp::kMeshCorners;

// A run without a status reports no bit as set, so flags taken from it are false.
bool has_bit(std::optional<uint32_t> status, uint32_t bit) { return status && (*status & bit) != 0; }

module_info_values module_info(std::span<const uint8_t> image) {
    module_info_values m{.module_id = image[field::module_id],
                         .year = image[field::module_year],
                         .month = image[field::module_month],
                         .day = image[field::module_day],
                         .bytes = {}};
    const otp::section_layout& s = otp::section(otp::section_id::module_info);
    // s.last is the section's last byte itself, hence the + 1 for the half-open range; m.bytes
    // needs room for last - first + 1 elements.
    std::copy(image.begin() + s.first, image.begin() + s.last + 1, m.bytes.begin());
    return m;
}

white_balance_values white_balance(std::span<const uint8_t> image, const eeprom_ctrl& r, std::optional<uint32_t> status) {
    const auto word = [&](uint32_t offset) { return otp::word_at(image.data(), offset); };
    white_balance_values w{};
    w.words = {.rg = word(field::wb_rg),
               .bg = word(field::wb_bg),
               .grgb = word(field::wb_grgb),
               .golden_rg = word(field::wb_golden_rg),
               .golden_bg = word(field::wb_golden_bg),
               .golden_grgb = word(field::wb_golden_grgb)};
    // The module's ratios come from the driver's record, the golden ones from image words
    // converted here. grgb is the record's value and module_grgb the one from the image word, so
    // keep the two apart.
    w.rg = r.r_over_g[0];
    w.bg = r.b_over_g[0];
    w.grgb = r.gr_over_gb;
    w.golden_rg = otp::wb_ratio(w.words.golden_rg);
    w.golden_bg = otp::wb_ratio(w.words.golden_bg);
    w.golden_grgb = otp::wb_ratio(w.words.golden_grgb);
    w.module_grgb = otp::wb_ratio(w.words.grgb);
    w.deviation_rg = otp::golden_deviation(w.rg, w.golden_rg);
    w.deviation_bg = otp::golden_deviation(w.bg, w.golden_bg);
    w.signed_deviation_rg = otp::signed_golden_deviation(w.rg, w.golden_rg);
    w.signed_deviation_bg = otp::signed_golden_deviation(w.bg, w.golden_bg);
    // The verdict is the driver's own status bit and is not worked out again from the deviations
    // above.
    w.beyond_limit = has_bit(status, otp::OTP_ERR_AWB_LIMIT);
    w.entries = std::size(r.r_over_g);
    w.entries_equal = true;
    // rg and bg show entry 0 only, so the other entries are compared with it to tell whether it
    // speaks for them all.
    for (std::size_t i = 1; i < w.entries; ++i)
        w.entries_equal = w.entries_equal && r.r_over_g[i] == r.r_over_g[0] && r.b_over_g[i] == r.b_over_g[0];
    return w;
}

autofocus_values autofocus(std::span<const uint8_t> image, const eeprom_ctrl& r, std::optional<uint32_t> status) {
    autofocus_values a{};
    const int16_t macro = otp::signed_word_at(image.data(), field::af_macro);
    const int16_t infinity = otp::signed_word_at(image.data(), field::af_infinity);
    a.infinity_read = infinity;
    a.macro_read = macro;
    a.start_read = otp::signed_word_at(image.data(), field::af_start_dac);
    a.infinity = r.infinity_dac;
    a.macro = r.macro_dac;
    a.starting = r.starting_dac;
    // Worked out from the words as read from the image, macro first, and not from the record's DAC
    // values stored above.
    a.margined = otp::af_margined(macro, infinity);
    a.stroke = a.margined.stroke;
    a.out_of_range = has_bit(status, otp::OTP_ERR_AF_RANGE);
    return a;
}

// count must not be 0, since the dereferences and the division need an element. Starting the sum
// at 0.0 keeps it in doubles; an int start would cut the fractions off float gains. The values 2,
// 4 and 9 give min 2, max 9 and mean 5. The result points at the caller's array, which must
// outlive it.
template <typename T>
table_values<T> table(const T* values, uint32_t count) {
    const auto [lo, hi] = std::minmax_element(values, values + count);
    return {values, *lo, *hi, std::accumulate(values, values + count, 0.0) / count};
}

// Compares bytes, not numbers: 0.0 and -0.0 differ, while NaNs with equal bits match. Only the
// four gain arrays count; mesh_size is left out.
bool same_gains(const lsc_table& a, const lsc_table& b) {
    return std::memcmp(a.r_gain, b.r_gain, sizeof a.r_gain) == 0 && std::memcmp(a.gr_gain, b.gr_gain, sizeof a.gr_gain) == 0 &&
           std::memcmp(a.gb_gain, b.gb_gain, sizeof a.gb_gain) == 0 && std::memcmp(a.b_gain, b.b_gain, sizeof a.b_gain) == 0;
}

lens_shading_values lens_shading(const eeprom_ctrl& r) {
    // Only table 0 is summarised; tables_identical() tells whether the others carry the same
    // gains.
    const lsc_table& t = r.lsc_tables[0];
    const float* meshes[kLscChannels] = {t.r_gain, t.gr_gain, t.gb_gain, t.b_gain};
    lens_shading_values l{};
    for (std::size_t c = 0; c < kLscChannels; ++c) {
        const float* mesh = meshes[c];
        mesh_values& m = l.channels[c];
        m = {.mesh = mesh, .centre = mesh[kCentre], .corners = {}};
        double corners = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            m.corners[k] = mesh[kCorners[k]];
            corners += mesh[kCorners[k]];
        }
        l.centre[c] = m.centre;
        // Corners of 2, 2, 3 and 3 sum to 10 and average 2.5; with a centre of 1.25 the falloff is
        // 2.
        l.corner[c] = static_cast<float>(corners / 4);
        // A centre of 0 has no falloff.
        l.falloff[c] = l.centre[c] != 0 ? l.corner[c] / l.centre[c] : std::numeric_limits<float>::quiet_NaN();
    }
    // mesh_sizes() and tables_identical() read through this pointer later, so the record must stay
    // in place as long as these values are used.
    l.record = &r;
    return l;
}

// The mean of a gain map's words, one a mesh point. Their sum is a whole
// number far below 2^53, which every partial sum in doubles holds exactly,
// so the sum taken in integers (which need not wait for each addition
// before the next) is the same double.
double mesh_mean(const uint16_t* map) {
    // Holds up to 65537 points, as 65537 × 65535 is exactly UINT32_MAX; a larger mesh could wrap
    // the sum.
    static_assert(uint64_t{kMeshPoints} * UINT16_MAX <= UINT32_MAX);
    uint32_t sum = 0;
    for (uint32_t k = 0; k < kMeshPoints; ++k) sum += map[k];
    // The cast comes before the division, which would otherwise drop the fraction.
    return static_cast<double>(sum) / kMeshPoints;
}

pdaf_values pdaf(const eeprom_ctrl& r) {
    const pdaf_gain_block& g = r.pdaf_gain;
    return {.left_mean = mesh_mean(g.Left_GainMap),
            .right_mean = mesh_mean(g.Right_GainMap),
            .gain = &g,
            .pdccc = &r.pdccc};
}

}  // namespace

table_values<float> mesh_values::range() const { return table(mesh, kMeshPoints); }

std::array<uint32_t, TAVIK_LSC_TABLES> lens_shading_values::mesh_sizes() const {
    std::array<uint32_t, TAVIK_LSC_TABLES> sizes{};
    for (std::size_t i = 0; i < TAVIK_LSC_TABLES; ++i) sizes[i] = record->lsc_tables[i].mesh_size;
    return sizes;
}

bool lens_shading_values::tables_identical() const {
    for (const lsc_table& t : record->lsc_tables)
        if (!same_gains(t, record->lsc_tables[0])) return false;
    return true;
}

// Each call scans the whole map again; left_mean already holds the average for a caller that needs
// nothing else.
table_values<uint16_t> pdaf_values::left() const { return table(gain->Left_GainMap, kMeshPoints); }
table_values<uint16_t> pdaf_values::right() const { return table(gain->Right_GainMap, kMeshPoints); }
table_values<int16_t> pdaf_values::coefficients() const {
    return table(pdccc->pdccc_table, otp::kPdcccColumns * otp::kPdcccRows);
}

calibration_values calibration_values_of(const run_result& run) {
    calibration_values v;
    // The record is dereferenced before any section is tested, so it must exist even for a run
    // that decoded nothing.
    const eeprom_ctrl& r = *run.record;
    // An optional stays empty unless its section was decoded, and the report tests exactly that.
    // The functions that take run.image read fixed offsets with no length check of their own, so
    // they must stay behind these conditions.
    if (run.decoded(otp::section_id::module_info)) v.module = module_info(run.image);
    if (run.decoded(otp::section_id::white_balance)) v.white_balance = white_balance(run.image, r, run.otp_status);
    if (run.decoded(otp::section_id::autofocus)) v.autofocus = autofocus(run.image, r, run.otp_status);
    if (run.decoded(otp::section_id::lens_shading)) v.lens_shading = lens_shading(r);
    if (run.decoded(otp::section_id::pdaf)) v.pdaf = pdaf(r);
    return v;
}

}  // namespace tavik::otptool
