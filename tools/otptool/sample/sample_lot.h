// SPDX-License-Identifier: Apache-2.0
// A made-up production lot to try the lot view on: module images with a
// realistic spread around one golden sample, dated over several production
// days, each carrying its station and serial number, with a few planted
// faults and, on request, a daily drift, a shifted station or a shifted lot.
// Everything follows from the plan: the same plan gives the same bytes.
//
// The module information's uninterpreted bytes carry, in every module:
//   bytes 2 and 3  the station: line 1, station 1 to K (0x0101, 0x0102, ...)
//   bytes 4 to 7   the serial number, 1 to N, big-endian: no two modules share it
// A lot made without serial numbers keeps the good module's bytes 4 to 7 and
// its module id in every module, as a maker that writes no serial does.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "otp_image_builder.h"

namespace tavik::otptool::sample {

inline constexpr uint32_t kStationFirst = 2, kStationLast = 3;
inline constexpr uint32_t kSerialFirst = 4, kSerialLast = 7;
inline constexpr uint8_t kLine = 1;
inline constexpr uint32_t kMaxCount = 10'000'000;
inline constexpr uint32_t kMaxStations = 255;

struct civil_date {
    int year;
    int month;
    int day;
};

// The date `days` after `first`, in the Gregorian calendar.
civil_date add_days(civil_date first, uint32_t days);
// "2026-03-11", or nullopt when `text` is not a date of 2000 to 2099.
std::optional<civil_date> parse_date(const std::string& text);
std::string date_text(civil_date d);

// What can be planted in one module. The status is what the driver must
// publish for it (0: it passes, and the fault is the lot's to find).
enum class plant_kind : uint8_t {
    wb_beyond_limit,
    lsc_outlier,
    af_invalid,
    short_image,
    af_reversed,
    af_out_of_range,
    lsc_bad_checksum,
    blank,
    second_golden,
    identical_copy,
    repeated_module_info,
};

struct plant_info {
    plant_kind kind;
    const char* name;
    const char* what;
    uint32_t status;         // otp_status the driver publishes for the image
    uint32_t at;             // where in the lot, in ten-thousandths of its length
    bool by_default;         // planted unless --faults says otherwise
    bool needs_previous;     // made from the module before it, which must be unplanted
};
std::span<const plant_info> plants();
const plant_info& plant(plant_kind kind);

// The values a shift or a drift can move, in the lot's own units (as `lot`
// and its CSV show them).
enum class shiftable : uint8_t {
    wb_rg,
    wb_bg,
    af_infinity_read,
    af_macro_read,
    lsc_r_falloff,
    lsc_gr_falloff,
    lsc_gb_falloff,
    lsc_b_falloff,
    pdaf_left_mean,
    pdaf_right_mean,
};
inline constexpr std::size_t kShiftableCount = 10;
struct shiftable_info {
    shiftable value;
    const char* name;
    const char* unit;
};
std::span<const shiftable_info> shiftables();
std::optional<shiftable> shiftable_named(const std::string& name);

struct value_shift {
    shiftable value;
    double delta;
};

struct station_shift {
    uint8_t station;  // 1 to K
    value_shift shift;
};

struct lot_plan {
    uint32_t count = 400;
    uint32_t seed = 2291;
    uint32_t days = 4;
    civil_date first_day{2026, 3, 11};
    uint32_t stations = 4;
    bool serial = true;                      // the serial number in bytes 4 to 7, its low byte the module id
    std::vector<plant_kind> faults;          // the kinds to plant, each once
    std::vector<value_shift> drift;          // per production day, from the first day's 0
    std::vector<value_shift> shift;          // every module
    std::vector<station_shift> station_shifts;
};

std::vector<plant_kind> default_faults();

struct planted {
    uint32_t module;  // 1 to count
    plant_kind kind;
};
// Where each fault goes, in module order. Throws std::invalid_argument
// when the lot is too small to hold them apart.
std::vector<planted> plant_positions(const lot_plan& plan);
// The smallest count that holds the plan's faults apart.
uint32_t smallest_count_for(const lot_plan& plan);

// A module's station code as bytes 2 and 3 show it ("0103").
std::string station_code(uint8_t station);
uint8_t station_of(const lot_plan& plan, uint32_t module);  // 1 to K
uint32_t day_of(const lot_plan& plan, uint32_t module);     // 0 to days - 1

// A shift or a drift that would take a word of one module beyond what the
// word holds: the value moved, the module (1 to count) and the word it would
// have been given.
class change_out_of_range : public std::range_error {
public:
    change_out_of_range(shiftable value, uint32_t module, double word, double lowest, double highest)
        : std::range_error("a word out of range"), value(value), module(module), word(word), lowest(lowest),
          highest(highest) {}
    shiftable value;
    uint32_t module;
    double word;
    double lowest, highest;  // what the word holds
};

// Makes the modules one after another, from module 1.
class lot_maker {
public:
    explicit lot_maker(const lot_plan& plan);  // the plan must have been checked (plant_positions)
    // The next module's image; valid until the next call. Throws
    // change_out_of_range when the plan's shifts and drifts take one of its
    // words beyond its range, rather than saturating it.
    const otpimage::image& next();
    uint32_t made() const { return made_; }

private:
    void draw_module(otpimage::image& img, uint32_t n);
    void scale_mesh(otpimage::image& img, uint32_t mesh, double factor, shiftable moved, uint32_t n) const;
    double offset(shiftable v, uint32_t n) const;

    lot_plan plan_;
    std::vector<planted> positions_;
    std::size_t next_plant_ = 0;
    otpimage::image base_;
    otpimage::image current_, previous_;
    uint32_t made_ = 0;
    std::mt19937 random_;  // the lot's one random stream, drawn in module order
};

}  // namespace tavik::otptool::sample
