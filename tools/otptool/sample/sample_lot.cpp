// SPDX-License-Identifier: Apache-2.0
#include "sample_lot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "format/calibration.h"
#include "format/otp_layout.h"
#include "format/production_date.h"

namespace tavik::otptool::sample {

namespace {

using otp::section_id;
namespace field = otp::field;

// The planted faults, with where each goes in the lot. The first four are
// planted by default; the fractions put them at modules 58, 137, 211 and 333
// of a lot of 400.
constexpr plant_info kPlants[] = {
    {plant_kind::wb_beyond_limit, "wb_beyond_limit", "r/g 19 % above its golden sample", otp::OTP_ERR_AWB_LIMIT, 1450,
     true, false},
    {plant_kind::lsc_outlier, "lsc_outlier", "red shading rising 30 % more towards the corners; passes every check", 0,
     3425, true, false},
    {plant_kind::af_invalid, "af_invalid", "an autofocus byte no field covers changed after the checksum was written",
     otp::OTP_ERR_AF, 5275, true, false},
    {plant_kind::short_image, "short_image", "read cut short after 4096 bytes", otp::OTP_ERR_ARCSOFT, 8325, true, false},
    {plant_kind::blank, "blank", "every byte 0xFF, as a blank EEPROM reads",
     otp::OTP_ERR_MODULE_INFO | otp::OTP_ERR_AWB | otp::OTP_ERR_AF | otp::OTP_ERR_PDAF | otp::OTP_ERR_LSC |
         otp::OTP_ERR_ARCSOFT,
     625, false, false},
    {plant_kind::second_golden, "second_golden", "calibrated against another golden sample (r/g +2 %, b/g -2 %)", 0,
     2200, false, false},
    {plant_kind::af_reversed, "af_reversed", "autofocus macro and infinity codes swapped", otp::OTP_ERR_AF_RANGE, 4100,
     false, false},
    {plant_kind::identical_copy, "identical_copy", "a byte-for-byte copy of the module before it", 0, 6100, false, true},
    {plant_kind::repeated_module_info, "repeated_module_info",
     "the module information (serial, date, station) of the module before it, its own calibration", 0, 7000, false,
     true},
    {plant_kind::af_out_of_range, "af_out_of_range", "autofocus stroke of 5200 codes, beyond the range test", otp::OTP_ERR_AF_RANGE,
     7700, false, false},
    {plant_kind::lsc_bad_checksum, "lsc_bad_checksum", "lens-shading checksum word wrong", otp::OTP_ERR_LSC, 9200, false,
     false},
};

// A shift's delta is given in the unit listed here. draw_module turns ratios and falloffs into
// words; DAC codes and gain words are added as they are.
constexpr shiftable_info kShiftables[] = {
    {shiftable::wb_rg, "wb_rg", "ratio"},
    {shiftable::wb_bg, "wb_bg", "ratio"},
    {shiftable::af_infinity_read, "af_infinity_read", "DAC codes"},
    {shiftable::af_macro_read, "af_macro_read", "DAC codes"},
    {shiftable::lsc_r_falloff, "lsc_r_falloff", "corner mean / centre"},
    {shiftable::lsc_gr_falloff, "lsc_gr_falloff", "corner mean / centre"},
    {shiftable::lsc_gb_falloff, "lsc_gb_falloff", "corner mean / centre"},
    {shiftable::lsc_b_falloff, "lsc_b_falloff", "corner mean / centre"},
    {shiftable::pdaf_left_mean, "pdaf_left_mean", "gain words"},
    {shiftable::pdaf_right_mean, "pdaf_right_mean", "gain words"},
};
// The array takes its size from its rows, so a shiftable added to the count without a row stops
// the build.
static_assert(std::size(kShiftables) == kShiftableCount);

// kMeshes and kFalloffs run in parallel: draw_module takes both with one channel index, so their
// order must stay the same.
constexpr uint32_t kMeshes[] = {field::lsc_r_mesh, field::lsc_gr_mesh, field::lsc_gb_mesh, field::lsc_b_mesh};
constexpr shiftable kFalloffs[] = {shiftable::lsc_r_falloff, shiftable::lsc_gr_falloff, shiftable::lsc_gb_falloff,
                                   shiftable::lsc_b_falloff};

// The station and the serial number sit in bytes no decoder reads.
constexpr bool uninterpreted_run(uint32_t first, uint32_t last) {
    // The run must lie inside a single range; one that spans two neighbouring ranges does not
    // pass.
    for (const otp::byte_range& r : otp::uninterpreted_ranges(section_id::module_info))
        if (r.first <= first && last <= r.last) return true;
    return false;
}
// The differences fix the widths that draw_module writes: two bytes for line and station, four for
// the serial number.
static_assert(uninterpreted_run(kStationFirst, kStationLast) && kStationLast - kStationFirst == 1);
static_assert(uninterpreted_run(kSerialFirst, kSerialLast) && kSerialLast - kSerialFirst == 3);

// The spread of a lot, as a fraction of the golden sample or in codes: one
// standard deviation each.
constexpr double kRatioSpread = 0.015;      // r/g and b/g
constexpr double kGreenSpread = 0.004;      // gr/gb
constexpr double kInfinitySpread = 12;      // DAC codes
constexpr double kStrokeSpread = 15;        // DAC codes
constexpr double kShadingSpread = 0.02;     // of each channel's rise from its centre
constexpr double kPdafSpread = 4;           // gain words, both maps together
// Replaces the drawn r/g instead of scaling it, so the planted module lies 19 % above golden
// whatever the seed or the shifts.
constexpr double kBeyondLimit = 1.19;       // r/g over golden r/g
constexpr double kOutlierShading = 1.3;     // red rise over the lot's
constexpr double kSecondGoldenRg = 1.02, kSecondGoldenBg = 0.98;
constexpr int kOutOfRangeStroke = 5200;     // a fifth of it is beyond 1023
constexpr std::size_t kShortLength = 4096;

// Saturates at the ends of the word. Used for gr/gb and the second golden sample, which no shift
// moves.
uint16_t word(double v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 65535.0))); }

// A word that `moved` may have taken out of range: refused, not saturated.
// The bounds are where rounding to the nearest word stays within it.
uint16_t moved_word(double v, shiftable moved, uint32_t n) {
    // Half values round away from zero, so 65535.4 still gives 65535 while 65535.5 would give
    // 65536 and wrap to 0. Written as a negated test, it refuses NaN as well.
    if (!(v > -0.5 && v < 65535.5)) throw change_out_of_range(moved, n, v, 0, 65535);
    return static_cast<uint16_t>(std::lround(v));
}
uint16_t moved_signed_word(double v, shiftable moved, uint32_t n) {
    if (!(v > -32768.5 && v < 32767.5)) throw change_out_of_range(moved, n, v, -32768, 32767);
    // The step through int16_t keeps the sign in two's complement: -1 is stored as 0xFFFF.
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(v)));
}

// Days since 1970-01-01 of a Gregorian date, and back.
int64_t days_from_civil(civil_date d) {
    // Years are counted from March, which puts the leap day at the end of a year; January and
    // February belong to the year before. For 2000-03-01, era is 5 and doe is 0, so the result is
    // 5 * 146097 - 719468 = 11017.
    const int y = d.year - (d.month <= 2 ? 1 : 0);
    // Division truncates towards zero; the 399 taken off first makes it round down for negative
    // years, so yoe stays within 0 to 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 31 for April (m =
    // 1), 61 for May (m = 2).
    const unsigned doy = (153 * static_cast<unsigned>(d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d.day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

civil_date civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The divisions take out the leap days before dividing by 365. Day 1460 of an era is the 29
    // February that ends its fourth year: (1460 - 1) / 365 = 3, where 1460 / 365 would already
    // give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March again: day 306 gives mp 10, which is January, day 1, and the year below
    // goes up by one for it.
    const unsigned mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400) + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

}  // namespace

// Going through the day count handles month ends and leap years: 2024-02-28 plus 2 days is
// 2024-03-01.
civil_date add_days(civil_date first, uint32_t days) { return civil_from_days(days_from_civil(first) + days); }

std::optional<civil_date> parse_date(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // With every other position known to be a digit, std::stoi below can neither throw nor accept
    // a sign or a space.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const civil_date d{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
    // A date the module information's bytes can hold (2026-02-30 is none).
    if (d.year < 2000 || d.year > 2099) return std::nullopt;
    // The year range has to be checked before this cast: 2256 - 2000 would wrap to 0 and pass as
    // the year 2000.
    if (!otp::production_date_of(static_cast<uint8_t>(d.year - 2000), static_cast<uint8_t>(d.month),
                                 static_cast<uint8_t>(d.day))
             .valid)
        return std::nullopt;
    return d;
}

std::string date_text(civil_date d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

std::span<const plant_info> plants() { return kPlants; }

const plant_info& plant(plant_kind kind) {
    for (const plant_info& p : kPlants)
        if (p.kind == kind) return p;
    throw std::logic_error("no such plant");
}

std::span<const shiftable_info> shiftables() { return kShiftables; }

std::optional<shiftable> shiftable_named(const std::string& name) {
    for (const shiftable_info& s : kShiftables)
        if (name == s.name) return s.value;
    return std::nullopt;
}

std::vector<plant_kind> default_faults() {
    std::vector<plant_kind> kinds;
    for (const plant_info& p : kPlants)
        if (p.by_default) kinds.push_back(p.kind);
    return kinds;
}

namespace {

// Places each chosen fault at its share of the lot, in ten-thousandths: 400 * 1450 / 10000 = 58.
// The product is taken in 64 bits so that a large count cannot overflow, and small lots round up
// to module 1. The loop goes over kPlants, so a fault named twice in the plan is planted once.
// Returns none when the faults do not fit.
std::optional<std::vector<planted>> positions_for(const lot_plan& plan, uint32_t count) {
    std::vector<planted> at;
    for (const plant_info& p : kPlants)
        if (std::find(plan.faults.begin(), plan.faults.end(), p.kind) != plan.faults.end())
            at.push_back({std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{count} * p.at / 10000)), p.kind});
    std::sort(at.begin(), at.end(), [](const planted& a, const planted& b) { return a.module < b.module; });
    for (std::size_t i = 0; i < at.size(); ++i) {
        // A module carries one fault at most, since draw_module moves on by one position per
        // planted module.
        if (i > 0 && at[i].module == at[i - 1].module) return std::nullopt;
        // A fault that copies from the module before it needs one to exist, and that one must be
        // unplanted, or the copy would repeat its fault or read from a shortened image. After the
        // sort, looking at the neighbouring entry is enough.
        if (plant(at[i].kind).needs_previous && (at[i].module < 2 || (i > 0 && at[i - 1].module == at[i].module - 1)))
            return std::nullopt;
    }
    return at;
}

}  // namespace

std::vector<planted> plant_positions(const lot_plan& plan) {
    std::optional<std::vector<planted>> at = positions_for(plan, plan.count);
    if (!at) throw std::invalid_argument("too few modules for the planted faults");
    return *at;
}

uint32_t smallest_count_for(const lot_plan& plan) {
    // Tried one by one, because a count that fits does not mean that larger ones do. With only
    // af_reversed and af_invalid, 4 modules put them at 1 and 2, but 5 put both at 2. kMaxCount
    // also comes back when no count fits.
    for (uint32_t n = 1; n <= kMaxCount; ++n)
        if (positions_for(plan, n)) return n;
    return kMaxCount;
}

std::string station_code(uint8_t station) {
    char code[8];
    std::snprintf(code, sizeof code, "%02x%02x", kLine, station);
    return code;
}

// Modules are numbered from 1 and go to the stations in turn: with 3 stations, module 4 is back at
// station 1. plan.stations must not be zero.
uint8_t station_of(const lot_plan& plan, uint32_t module) { return static_cast<uint8_t>((module - 1) % plan.stations + 1); }

// Spreads the lot evenly over days counted from 0: with 400 modules in 5 days, module 80 is on day
// 0, module 81 on day 1 and module 400 on day 4. Up to plan.count the result stays below
// plan.days.
uint32_t day_of(const lot_plan& plan, uint32_t module) {
    return static_cast<uint32_t>(uint64_t{module - 1} * plan.days / plan.count);
}

lot_maker::lot_maker(const lot_plan& plan)
    : plan_(plan), positions_(plant_positions(plan)), base_(otpimage::good_module()), random_(plan.seed) {}

// The sum of every shift and drift of one value for module n, in the lot's units.
double lot_maker::offset(shiftable v, uint32_t n) const {
    double total = 0;
    for (const value_shift& s : plan_.shift)
        if (s.value == v) total += s.delta;
    // A drift's delta is per day: 0.002 adds nothing on day 0 and 0.006 on day 3.
    for (const value_shift& s : plan_.drift)
        if (s.value == v) total += s.delta * day_of(plan_, n);
    for (const station_shift& s : plan_.station_shifts)
        if (s.shift.value == v && s.station == station_of(plan_, n)) total += s.shift.delta;
    return total;
}

// A channel's mesh with its rise from the centre gain scaled by `factor`.
void lot_maker::scale_mesh(otpimage::image& img, uint32_t mesh, double factor, shiftable moved, uint32_t n) const {
    // Works on the mesh as it is in `img`, so a second call multiplies the first one's factor. The
    // centre point keeps its gain; with a centre of 1000 and a factor of 1.3, a word of 1500
    // becomes 1650. `moved` and `n` serve only to name the value and the module if a word goes out
    // of range.
    const double centre = otp::word_at(img.data(), mesh + 2 * otp::kMeshCentre);
    for (uint32_t k = 0; k < field::lsc_mesh_points; ++k) {
        const double w = otp::word_at(img.data(), mesh + 2 * k);
        otpimage::put_word(img, mesh + 2 * k, moved_word(centre + (w - centre) * factor, moved, n));
    }
}

namespace {

// A channel's falloff, corner mean over centre, in the good module.
double base_falloff(const otpimage::image& img, uint32_t mesh) {
    double corners = 0;
    for (const uint32_t k : otp::kMeshCorners) corners += otp::word_at(img.data(), mesh + 2 * k);
    return corners / 4 / otp::word_at(img.data(), mesh + 2 * otp::kMeshCentre);
}

void copy_section(otpimage::image& to, const otpimage::image& from, section_id id) {
    // The copy runs from the flag byte to section_end inclusive, hence the + 1. Both images must
    // reach that far.
    const otp::section_layout& s = otp::section(id);
    std::copy(from.begin() + s.flag, from.begin() + otp::section_end(s) + 1, to.begin() + s.flag);
}

}  // namespace

// Makes module n in `img`: values first, then the seal, then the faults that damage the finished
// image. The ten random draws are made in the same order for every module, even where a fault
// replaces the drawn value, so planting a fault leaves the other modules' draws as they were.
void lot_maker::draw_module(otpimage::image& img, uint32_t n) {
    std::normal_distribution<double> unit(0.0, 1.0);
    // Starts from the full good module, so nothing stays of the image that the buffer held before,
    // not even a shortened length.
    img = base_;
    const civil_date date = add_days(plan_.first_day, day_of(plan_, n));
    // Only the low byte of n fits, so it repeats every 256 modules. The serial number below holds
    // all of n, highest byte first: 300 is 00 00 01 2c.
    if (plan_.serial) img[field::module_id] = static_cast<uint8_t>(n);
    img[field::module_year] = static_cast<uint8_t>(date.year - 2000);
    img[field::module_month] = static_cast<uint8_t>(date.month);
    img[field::module_day] = static_cast<uint8_t>(date.day);
    img[kStationFirst] = kLine;
    img[kStationLast] = station_of(plan_, n);
    if (plan_.serial)
        for (uint32_t b = 0; b < 4; ++b) img[kSerialFirst + b] = static_cast<uint8_t>(n >> (8 * (3 - b)));

    // The positions are sorted and only the next one is compared, so modules must be drawn in
    // ascending order without gaps.
    const bool planted_here = next_plant_ < positions_.size() && positions_[next_plant_].module == n;
    // The kind given to an unplanted module is a filler; `is` checks planted_here first, so it
    // never counts as a fault.
    const plant_kind kind = planted_here ? positions_[next_plant_].kind : plant_kind::wb_beyond_limit;
    auto is = [&](plant_kind k) { return planted_here && kind == k; };

    // White balance around the golden sample; one word is 1 / 1023 of a ratio.
    const double golden_rg = otp::word_at(base_.data(), field::wb_golden_rg);
    const double golden_bg = otp::word_at(base_.data(), field::wb_golden_bg);
    const double golden_grgb = otp::word_at(base_.data(), field::wb_golden_grgb);
    // The difference of two conversions is the number of words per unit of ratio, free of any
    // constant term. A shift of 0.01 moves the word by about 10.
    const double ratio_words = otp::wb_word_for_ratio(1.0) - otp::wb_word_for_ratio(0.0);
    double rg = golden_rg * (1.0 + kRatioSpread * unit(random_)) + ratio_words * offset(shiftable::wb_rg, n);
    const double bg = golden_bg * (1.0 + kRatioSpread * unit(random_)) + ratio_words * offset(shiftable::wb_bg, n);
    if (is(plant_kind::wb_beyond_limit)) rg = golden_rg * kBeyondLimit;
    otpimage::put_word(img, field::wb_rg, moved_word(rg, shiftable::wb_rg, n));
    otpimage::put_word(img, field::wb_bg, moved_word(bg, shiftable::wb_bg, n));
    otpimage::put_word(img, field::wb_grgb, word(golden_grgb * (1.0 + kGreenSpread * unit(random_))));
    // Only the golden words change. The module's own words stay spread around the usual golden
    // sample, so it is the deviation from golden that shows the fault.
    if (is(plant_kind::second_golden)) {
        otpimage::put_word(img, field::wb_golden_rg, word(golden_rg * kSecondGoldenRg));
        otpimage::put_word(img, field::wb_golden_bg, word(golden_bg * kSecondGoldenBg));
    }

    // Autofocus: infinity and the stroke to macro; the starting code keeps
    // its distance below infinity.
    const double infinity0 = otp::signed_word_at(base_.data(), field::af_infinity);
    const double stroke0 = otp::signed_word_at(base_.data(), field::af_macro) - infinity0;
    const double start_below = infinity0 - otp::signed_word_at(base_.data(), field::af_start_dac);
    // Kept apart from the shifted value because macro is built on it: a shift of infinity alone
    // then leaves macro where it was and changes the stroke, +50 codes making it 50 shorter.
    const double drawn_infinity = infinity0 + kInfinitySpread * unit(random_);
    const double infinity = drawn_infinity + offset(shiftable::af_infinity_read, n);
    double macro = drawn_infinity + stroke0 + kStrokeSpread * unit(random_) + offset(shiftable::af_macro_read, n);
    // Measured from the shifted infinity, so that no shift or drift can bring the stroke back into
    // range.
    if (is(plant_kind::af_out_of_range)) macro = infinity + kOutOfRangeStroke;
    const bool reversed = is(plant_kind::af_reversed);
    const uint16_t infinity_word = moved_signed_word(infinity, shiftable::af_infinity_read, n);
    const uint16_t macro_word = moved_signed_word(macro, shiftable::af_macro_read, n);
    otpimage::put_word(img, field::af_infinity, reversed ? macro_word : infinity_word);
    otpimage::put_word(img, field::af_macro, reversed ? infinity_word : macro_word);
    // Follows the shifted infinity, so a word out of range is reported as that value's shift.
    // Swapping the codes does not touch it.
    otpimage::put_word(img, field::af_start_dac, moved_signed_word(infinity - start_below, shiftable::af_infinity_read, n));

    // Lens shading: each channel's rise from its centre spread on its own;
    // a falloff shift moves the corners by that much of the centre.
    for (std::size_t c = 0; c < std::size(kMeshes); ++c) {
        // Turns a change of falloff into a change of the rise factor. With a base falloff of 1.5
        // this is 2, so a shift of 0.05 adds 0.1 to the factor: the rise of 0.5 becomes 0.55 and
        // the falloff 1.55. It needs a base falloff other than 1.
        const double per_falloff = 1.0 / (base_falloff(base_, kMeshes[c]) - 1.0);
        scale_mesh(img, kMeshes[c], 1.0 + kShadingSpread * unit(random_) + per_falloff * offset(kFalloffs[c], n),
                   kFalloffs[c], n);
    }
    // Comes on top of the channel's own spread and shift, so the red rise is 1.3 times what was
    // just drawn for it.
    if (is(plant_kind::lsc_outlier)) scale_mesh(img, field::lsc_r_mesh, kOutlierShading, shiftable::lsc_r_falloff, n);

    // PDAF: both gain maps raised or lowered together.
    const double pdaf = kPdafSpread * unit(random_);
    const double left = pdaf + offset(shiftable::pdaf_left_mean, n), right = pdaf + offset(shiftable::pdaf_right_mean, n);
    for (uint32_t k = 0; k < field::pdaf_map_entries; ++k) {
        otpimage::put_word(img, field::pdaf_left_map + 2 * k,
                           moved_word(otp::word_at(img.data(), field::pdaf_left_map + 2 * k) + left,
                                      shiftable::pdaf_left_mean, n));
        otpimage::put_word(img, field::pdaf_right_map + 2 * k,
                           moved_word(otp::word_at(img.data(), field::pdaf_right_map + 2 * k) + right,
                                      shiftable::pdaf_right_mean, n));
    }
    // Has to follow the last value written and come before the faults below, which rely on the
    // checksums no longer being brought up to date.
    otpimage::seal_all(img);

    if (!planted_here) return;
    ++next_plant_;
    switch (kind) {
    case plant_kind::af_invalid: {
        // Takes the first byte of the section's last gap. Flipping one bit changes the byte
        // whatever it held.
        const otp::uninterpreted gaps = otp::uninterpreted_ranges(section_id::autofocus);
        img[gaps.ranges[gaps.count - 1].first] ^= 0x10;  // the checksum left as it was
        break;
    }
    case plant_kind::lsc_bad_checksum: {
        const otp::section_layout& s = otp::section(section_id::lens_shading);
        // XOR with a nonzero value gives a word that differs from the right checksum whatever that
        // is.
        otpimage::put_word(img, s.checksum, otpimage::computed_checksum(img, s) ^ 0x1234);
        break;
    }
    case plant_kind::short_image: img.resize(kShortLength); break;
    case plant_kind::blank: img = otpimage::blank_image(0xFF); break;
    // Takes the serial number and date along too, so module n's own never appear in the lot.
    case plant_kind::identical_copy: img = previous_; break;
    // previous_ has its full length here, since positions_for keeps the module before this one
    // unplanted.
    case plant_kind::repeated_module_info: copy_section(img, previous_, section_id::module_info); break;
    default: break;
    }
}

const otpimage::image& lot_maker::next() {
    // The swap keeps the last module for the faults that copy it and reuses the older buffer for
    // the new one. The returned reference stays bound to current_, so the next call changes what
    // it shows; a caller that needs the image longer must copy it. Nothing here stops at
    // plan_.count.
    std::swap(previous_, current_);
    draw_module(current_, ++made_);
    return current_;
}

}  // namespace tavik::otptool::sample
