// SPDX-License-Identifier: Apache-2.0
// The lot at a glance, worked out from what the collection kept: counts,
// failure Pareto, the spread of every value against its limits, golden
// consistency, duplicates, outliers, typical modules and the verdict. The
// text, the JSON document and the page all render this one result.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lot_collection.h"
#include "lot_statistics.h"
#include "process_control/process_control.h"
#include "verdict_checks.h"

namespace tavik::otptool {

struct lot_counts {
    std::size_t images = 0, ok = 0, failed = 0, short_images = 0, refused = 0, unreadable = 0;
    std::size_t no_status = 0;  // failed without a published status (an empty file)
    std::size_t blank = 0;      // every byte read 0xFF, or every byte 0x00 (failed all the same)
    // Per section (image order), the images of each outcome (section_outcome_code order; none: no status).
    std::array<std::array<std::size_t, kOutcomeCodes>, otp::kSectionCount> sections{};
    std::size_t not_ok() const { return images - ok; }
    std::size_t decoded() const { return ok + failed; }
};

struct pareto_entry {
    std::string label;  // a part of the decode (check's label) or a section name
    std::string name;   // the status bit's name, or "" for a section
    uint32_t bits;      // the status bits it counts
    std::size_t count;
    double cumulative_share;  // of all the list's counts, up to and including this entry
};

struct outlier {
    std::size_t module;
    double value;
    double score;  // |x - median| / (1.4826 x MAD): how extreme, the rank of every capped list of outliers
};

struct value_summary {
    std::size_t column;  // into kValueColumns
    value_description description;
    std::optional<std::size_t> beyond;  // modules beyond the driver's limit, where one applies
    std::optional<double> threshold;    // |x - median| beyond which a module is an outlier
    std::vector<outlier> outliers;      // the most extreme first, then by path
};

struct golden_point {
    double rg, bg, grgb;
    std::size_t count;
    double distance;  // from the lot's centre, in units of its spread
    uint32_t set;     // numbered by first appearance in the lot, as the CSV's golden_set
    double offset_rg, offset_bg;       // (lot median - golden) / golden, signed
    std::vector<uint32_t> modules;     // in lot order (four bytes a module: a lot holds far fewer than 2^32)
};

// The groups are ranked largest first, then by their first member's path;
// a group's first members (as many as a capped list shows) are in path order.
struct duplicate_group {
    std::vector<std::size_t> modules;  // the first kShownMembers by path, then the rest in lot order
    std::size_t distinct_images = 1;   // for module-information repeats
};

struct typical_module {
    std::size_t module;
    double rg, bg, distance;
    double autofocus_distance, lens_shading_distance;  // break ties of distance, in that order
};

struct lot_summary {
    lot_counts counts;
    std::vector<pareto_entry> by_status_bit, by_section;
    std::vector<value_summary> values;  // one per column, in column order
    std::vector<golden_point> goldens;  // most frequent first
    std::vector<duplicate_group> identical_images, module_info_repeats;
    // The module-information bytes that identify a module (--serial), over
    // which repeats are looked for; none: repeats are not looked for.
    std::optional<byte_range> serial_bytes;
    std::array<axis_scale, 2> centre{};  // median r/g and b/g with their units
    std::size_t centre_modules = 0;      // modules with white balance decoded
    std::vector<typical_module> typical;
    double max_fail_rate = check_default("fail_rate");
    double max_golden_offset = check_default("golden_offset");
    std::size_t section_failures = 0; // the by-section Pareto's total: sections failed, over all images
    bool flagged = false;
    std::vector<verdict_check> checks;  // each check of the verdict, passed or not
    std::vector<std::string> reasons;   // their sentences, in the same order
    process_summary process;           // capability, trends, groups, the baseline
};

inline constexpr std::size_t kTypicalModules = 5;
// The most members of a group any output lists (the CSV names them all).
inline constexpr std::size_t kShownMembers = 20;

// `threads`: how many threads of this process may work on its pieces at
// once (at most 16: the jobs asked for once the workers have ended; the
// normality test over many values cuts its own work in up to four blocks
// whatever the count); the result is the same for any count. `groups_known`, when given, is called
// once the groups every module is in are (the duplicates and the outliers
// of each value), on any of those threads, while the rest is still being
// worked out: only those members of the summary may be read then.
lot_summary summarise(const lot_collection& lot, double max_fail_rate,
                      double max_golden_offset = check_default("golden_offset"),
                      const process_inputs& process = {}, std::optional<byte_range> serial_bytes = std::nullopt,
                      std::size_t threads = 1, const std::function<void(const lot_summary&)>& groups_known = {});

// The largest |offset| of any golden point on either ratio; 0 without one.
double worst_golden_offset(const lot_summary& s);

}  // namespace tavik::otptool
