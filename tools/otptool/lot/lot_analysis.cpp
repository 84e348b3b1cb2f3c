// SPDX-License-Identifier: Apache-2.0
#include "lot_analysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <malloc.h>
#include <map>
#include <mutex>
#include <numeric>
#include <tuple>

#include "lot_digest.h"
#include "lot_grouping.h"
#include "lot_limits.h"
#include "on_threads.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

// How many images published each status word: the counts by status bit and
// by section are sums over it, so that the lot is gone through once.
using status_counts = std::vector<std::size_t>;  // by status word; kNoStatus not counted

lot_counts count_kinds(const lot_collection& lot, status_counts& statuses) {
    lot_counts c;
    c.images = lot.size();
    statuses.assign(kNoStatus, 0);
    for (std::size_t i = 0; i < lot.size(); ++i) {
        const module_summary& m = lot[i];
        switch (m.kind) {
        case lot_kind::ok: ++c.ok; break;
        case lot_kind::failed: ++c.failed; break;
        case lot_kind::refused: ++c.refused; break;
        case lot_kind::unreadable: ++c.unreadable; break;
        }
        if (m.kind == lot_kind::failed && m.short_image) ++c.short_images;
        if (m.kind == lot_kind::failed && m.otp_status == kNoStatus) ++c.no_status;
        if (m.blank) ++c.blank;
        if (m.kind == lot_kind::ok || m.kind == lot_kind::failed)
            for (std::size_t k = 0; k < otp::kSectionCount; ++k) ++c.sections[k][static_cast<std::size_t>(m.sections[k])];
        if (m.otp_status != kNoStatus) ++statuses[m.otp_status];
    }
    return c;
}

// Images whose published status holds any of `bits`.
std::size_t count_bits(const status_counts& statuses, uint32_t bits) {
    std::size_t n = 0;
    for (std::size_t status = 0; status < statuses.size(); ++status)
        if ((status & bits) != 0) n += statuses[status];
    return n;
}

// Most frequent first, ties in the given order; entries that never occur are left out.
std::vector<pareto_entry> pareto(std::vector<pareto_entry> entries) {
    std::erase_if(entries, [](const pareto_entry& e) { return e.count == 0; });
    std::stable_sort(entries.begin(), entries.end(),
                     [](const pareto_entry& a, const pareto_entry& b) { return a.count > b.count; });
    // The total is the sum of the entries, not the number of images, as one image can fail in
    // several entries. If nothing failed the list is empty and the division below is not reached.
    const double total = static_cast<double>(
        std::accumulate(entries.begin(), entries.end(), std::size_t{0},
                        [](std::size_t s, const pareto_entry& e) { return s + e.count; }));
    std::size_t running = 0;
    for (pareto_entry& e : entries) {
        running += e.count;
        // Counts of 6, 3 and 1 give shares of 0.6, 0.9 and 1.0.
        e.cumulative_share = static_cast<double>(running) / total;
    }
    return entries;
}

std::vector<pareto_entry> failures_by_status_bit(const status_counts& statuses) {
    std::vector<pareto_entry> entries;
    for (const status_bit_name& b : kStatusBits) entries.push_back({b.label, b.name, b.bit, count_bits(statuses, b.bit), 0});
    return pareto(std::move(entries));
}

// A section fails through its own bit and, for white balance and autofocus,
// through the plausibility bit of its values too.
std::vector<pareto_entry> failures_by_section(const status_counts& statuses) {
    std::vector<pareto_entry> entries;
    for (const otp::section_layout& s : otp::kSections) {
        uint32_t bits = s.status;
        if (s.id == otp::section_id::white_balance) bits |= otp::OTP_ERR_AWB_LIMIT;
        if (s.id == otp::section_id::autofocus) bits |= otp::OTP_ERR_AF_RANGE;
        entries.push_back({s.name, "", bits, count_bits(statuses, bits), 0});
    }
    return pareto(std::move(entries));
}

// Whether a column has a driver's limit that the counts beyond it take.
bool has_driver_limit(std::size_t column) {
    const value_limit limit = kValueColumns[column].limit;
    return limit == value_limit::golden_deviation || limit == value_limit::signed_golden_deviation ||
           limit == value_limit::stroke;
}

bool beyond_driver_limit(std::size_t column, float v) {
    switch (kValueColumns[column].limit) {
    case value_limit::golden_deviation: return lot_limits::deviation_beyond(v);
    case value_limit::signed_golden_deviation: return lot_limits::signed_deviation_beyond(v);
    default: return lot_limits::stroke_beyond(static_cast<int32_t>(v));
    }
}

// Modules in path order, the same path in lot order.
struct by_path {
    const lot_collection& lot;
    bool operator()(std::size_t a, std::size_t b) const {
        // Falling back to the index makes this a total order, so an unstable std::sort still gives
        // one definite result when two modules share a path.
        return lot.path_less(a, b) || (!lot.path_less(b, a) && a < b);
    }
};

// The column gives the description, the count beyond the driver's limit
// and how many outliers there are; only a value with outliers is looked for
// again in the lot, where their modules are.
value_summary summarise_value(const lot_collection& lot, std::size_t column) {
    value_summary s;
    s.column = column;
    const auto outlying = [&s](double v) { return std::fabs(v - s.description.p50) > *s.threshold; };
    std::size_t outliers = 0;
    {
        std::vector<float> values = lot.float_column(column);
        if (has_driver_limit(column))
            s.beyond = static_cast<std::size_t>(
                std::count_if(values.begin(), values.end(), [column](float v) { return beyond_driver_limit(column, v); }));
        s.description = describe(values);
        s.threshold = outlier_threshold(s.description);
        if (s.threshold) outliers = static_cast<std::size_t>(std::count_if(values.begin(), values.end(), outlying));
    }
    if (outliers == 0) return s;
    s.outliers.reserve(outliers);
    const double unit = kMadToSigma * s.description.mad;
    for (std::size_t i = 0; i < lot.size(); ++i) {
        const float v = lot[i].values[column];
        if (lot_collection::has(v) && outlying(v)) s.outliers.push_back({i, v, std::fabs(v - s.description.p50) / unit});
    }
    std::sort(s.outliers.begin(), s.outliers.end(), [&](const outlier& a, const outlier& b) {
        if (a.score != b.score) return a.score > b.score;
        return by_path{lot}(a.module, b.module);
    });
    return s;
}

// The golden points and the typical modules are found in runs of modules
// on a few threads, the runs' findings joined in list order.
constexpr std::size_t kRunModules = 1 << 16, kRunThreads = 8;

std::size_t runs_of(const lot_collection& lot) { return (lot.size() + kRunModules - 1) / kRunModules; }

template <typename Run>
void over_runs(const lot_collection& lot, const Run& run) {
    for_each_on_threads(runs_of(lot), kRunThreads, [&](std::size_t r) {
        run(r, r * kRunModules, std::min(lot.size(), (r + 1) * kRunModules));
    });
}

std::vector<golden_point> goldens(const lot_collection& lot, const std::array<axis_scale, 2>& centre) {
    const std::size_t rg = index_of(value_id::golden_rg), bg = index_of(value_id::golden_bg), grgb = index_of(value_id::golden_grgb);
    // Of each run, each set's modules in it, by set number.
    std::vector<std::vector<std::vector<uint32_t>>> runs(runs_of(lot));
    over_runs(lot, [&](std::size_t r, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const uint32_t set = lot[i].golden_set;
            if (set == 0) continue;
            if (set > runs[r].size()) runs[r].resize(set);
            runs[r][set - 1].push_back(static_cast<uint32_t>(i));
        }
    });
    std::vector<golden_point> out;  // by set number, then most frequent first
    for (std::vector<std::vector<uint32_t>>& run : runs) {
        if (run.size() > out.size()) out.resize(run.size());
        for (std::size_t k = 0; k < run.size(); ++k) {
            if (run[k].empty()) continue;
            golden_point& g = out[k];
            if (g.modules.empty()) {  // the set's first module: sets are numbered by first appearance
                const module_summary& m = lot[run[k].front()];
                g.rg = m.values[rg], g.bg = m.values[bg], g.grgb = m.values[grgb];
                g.set = static_cast<uint32_t>(k + 1);
            }
            g.modules.insert(g.modules.end(), run[k].begin(), run[k].end());
            std::vector<uint32_t>().swap(run[k]);
        }
    }
    for (golden_point& g : out) {
        g.count = g.modules.size();
        const double xy[] = {g.rg, g.bg};
        g.distance = scaled_distance(centre, xy);
        g.offset_rg = (centre[0].centre - g.rg) / g.rg;
        g.offset_bg = (centre[1].centre - g.bg) / g.bg;
    }
    std::stable_sort(out.begin(), out.end(), [](const golden_point& a, const golden_point& b) { return a.count > b.count; });
    return out;
}

// The rule of every capped list, for groups: the largest first, then by
// path; within a group the members that can be shown by path.
void rank_groups(const lot_collection& lot, std::vector<duplicate_group>& groups) {
    for (duplicate_group& g : groups) {  // members in lot order until here
        // Just the members a list can show are put in path order, which spares a full path sort of
        // a large group. Of 50 members, the first 20 are ordered by path and the other 30 by
        // index.
        const auto shown = g.modules.begin() + static_cast<std::ptrdiff_t>(std::min(kShownMembers, g.modules.size()));
        std::partial_sort(g.modules.begin(), shown, g.modules.end(), by_path{lot});
        // partial_sort leaves the tail in no particular order, so lot order is restored here.
        std::sort(shown, g.modules.end());
    }
    std::sort(groups.begin(), groups.end(), [&](const duplicate_group& a, const duplicate_group& b) {
        // Equal sizes are decided by the first member, which the loop above has made the group's
        // smallest path; the groups must therefore be non-empty and already ordered inside.
        if (a.modules.size() != b.modules.size()) return a.modules.size() > b.modules.size();
        return by_path{lot}(a.modules.front(), b.modules.front());
    });
}

std::vector<duplicate_group> identical_images(const lot_collection& lot, const module_classes& images) {
    std::vector<duplicate_group> out;
    for (std::vector<std::size_t>& g : groups_of(images)) out.push_back({std::move(g)});
    rank_groups(lot, out);
    return out;
}

// The same identity (the module-information bytes the user named) over
// different image data; copies of one image are the identical images'
// concern. The format gives no byte of the module information that meaning:
// only the user can say which bytes their maker writes a serial number into.
std::vector<duplicate_group> module_info_repeats(const lot_collection& lot, const module_classes& images,
                                                 byte_range serial) {
    const otp::section_layout& info = otp::section(otp::section_id::module_info);
    const std::size_t from = serial.first - info.first, count = serial.last - serial.first + 1;
    auto identity = [from, count](const module_summary& m) {
        return std::span<const uint8_t>(m.module_info).subspan(from, count);
    };
    const module_classes by_info = classes_of(
        lot, [](const module_summary& m) { return m.has_module_info; },
        [&](const module_summary& m) { return image_hash_of(identity(m)); },
        [&](const module_summary& a, const module_summary& b) {
            return std::ranges::equal(identity(a), identity(b));
        });
    std::vector<duplicate_group> out;
    for (std::vector<std::size_t>& g : groups_of(by_info)) {
        std::vector<uint32_t> distinct;
        for (const std::size_t i : g) distinct.push_back(images.first[i] == kNoClass ? static_cast<uint32_t>(i) : images.first[i]);
        std::sort(distinct.begin(), distinct.end());
        const auto count = static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
        if (count > 1) out.push_back({std::move(g), count});
    }
    rank_groups(lot, out);
    return out;
}

// The distance of module i from the lot's medians of the named values, in
// units of their spread (values without spread, or not decoded, add nothing).
template <std::size_t N>
double distance_in(const lot_collection& lot, const lot_summary& s, std::size_t i, const std::array<value_id, N>& names) {
    std::array<axis_scale, N> axes{};
    std::array<double, N> point{};
    std::size_t used = 0;
    for (const value_id id : names) {
        const std::size_t v = index_of(id);
        if (!lot_collection::has(lot[i].values[v])) continue;
        axes[used] = scale_of(s.values[v].description);
        point[used++] = lot[i].values[v];
    }
    return scaled_distance(std::span(axes.data(), used), std::span(point.data(), used));
}

constexpr std::array<value_id, 3> kAutofocusAxes = {value_id::af_infinity_read, value_id::af_macro_read, value_id::af_start_read};
constexpr std::array<value_id, 4> kLensShadingAxes = {value_id::lsc_r_falloff, value_id::lsc_gr_falloff, value_id::lsc_gb_falloff,
                                                      value_id::lsc_b_falloff};

// The ok modules nearest the centre, nearest first. Modules at the same
// distance are told apart by their autofocus codes as read, then by their
// lens-shading falloffs, each nearest its medians first, then by path. One
// pass over the lot keeps the best few; the next values are worked out only
// for a module that could enter them.
std::vector<typical_module> typical_modules(const lot_collection& lot, const lot_summary& s) {
    const std::size_t rg = index_of(value_id::wb_rg), bg = index_of(value_id::wb_bg);
    auto before = [&lot](const typical_module& a, const typical_module& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        if (a.autofocus_distance != b.autofocus_distance) return a.autofocus_distance < b.autofocus_distance;
        if (a.lens_shading_distance != b.lens_shading_distance) return a.lens_shading_distance < b.lens_shading_distance;
        return lot.path(a.module) < lot.path(b.module);
    };
    // Each run keeps its best few, in order; a module of a later run goes
    // after the modules it ties with, as it would in one pass.
    const auto keep = [&](std::vector<typical_module>& best, const typical_module& t) {
        best.insert(std::upper_bound(best.begin(), best.end(), t, before), t);
        if (best.size() > kTypicalModules) best.pop_back();
    };
    std::vector<std::vector<typical_module>> runs(runs_of(lot));
    over_runs(lot, [&](std::size_t r, std::size_t first, std::size_t last) {
        std::vector<typical_module>& best = runs[r];  // at most kTypicalModules, in order
        for (std::size_t i = first; i < last; ++i) {
            const module_summary& m = lot[i];
            if (m.kind != lot_kind::ok || !lot_collection::has(m.values[rg])) continue;
            const double xy[] = {m.values[rg], m.values[bg]};
            typical_module t{i, xy[0], xy[1], scaled_distance(s.centre, xy), 0, 0};
            if (best.size() == kTypicalModules && t.distance > best.back().distance) continue;
            t.autofocus_distance = distance_in(lot, s, i, kAutofocusAxes);
            t.lens_shading_distance = distance_in(lot, s, i, kLensShadingAxes);
            if (best.size() == kTypicalModules && !before(t, best.back())) continue;
            keep(best, t);
        }
    });
    std::vector<typical_module> best;
    for (const std::vector<typical_module>& run : runs)
        for (const typical_module& t : run) keep(best, t);
    return best;
}

std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", share * 100);
    return text;
}

void add(lot_summary& s, verdict_check c) {
    s.reasons.push_back(c.sentence);
    s.flagged = s.flagged || c.flagged;
    s.checks.push_back(std::move(c));
}

void decide(lot_summary& s) {
    const lot_counts& c = s.counts;
    const double rate = c.images == 0 ? 0 : static_cast<double>(c.not_ok()) / static_cast<double>(c.images);
    const bool too_many = rate > s.max_fail_rate;
    add(s, make_check(check_rule_of("fail_rate"), "", too_many,
                      std::to_string(c.not_ok()) + " of " + std::to_string(c.images) + " images not ok (" +
                          percent(rate) + "), " + (too_many ? "above" : "within") + " the " +
                          percent(s.max_fail_rate) + " allowed",
                      s.max_fail_rate,
                      {{"not_ok", static_cast<double>(c.not_ok())}, {"images", static_cast<double>(c.images)},
                       {"rate", rate}}));
    const bool several_goldens = s.goldens.size() > 1;
    verdict_check golden = make_check(check_rule_of("golden_points"), "", several_goldens,
                                      s.goldens.empty()  ? "no golden point (no white balance decoded)"
                                      : several_goldens ? std::to_string(s.goldens.size()) + " golden points in one lot"
                                                        : "one golden point for the whole lot",
                                      check_default("golden_points"),
                                      {{"golden_points", static_cast<double>(s.goldens.size())}});
    if (s.goldens.empty()) {
        golden.judged = false;
        golden.why = "no white balance decoded";
    }
    add(s, std::move(golden));
    const bool copies = !s.identical_images.empty();
    add(s, make_check(check_rule_of("identical_images"), "", copies,
                      !copies                           ? std::string("no identical images")
                      : s.identical_images.size() == 1 ? std::string("1 set of identical images")
                                                        : std::to_string(s.identical_images.size()) +
                                                              " sets of identical images",
                      check_default("identical_images"),
                      {{"sets", static_cast<double>(s.identical_images.size())}}));
    const double worst = worst_golden_offset(s);
    const bool drifted = worst > s.max_golden_offset;
    if (!s.goldens.empty())
        add(s, make_check(check_rule_of("golden_offset"), "", drifted,
                          "lot centre at most " + percent(worst) + " from its golden point (r/g, b/g), " +
                              (drifted ? "above" : "within") + " the " + percent(s.max_golden_offset) + " allowed",
                          s.max_golden_offset, {{"offset", worst}}));
}

}  // namespace

double worst_golden_offset(const lot_summary& s) {
    double worst = 0;
    // Offsets are signed, so their sizes are compared: -0.06 and 0.02 give 0.06.
    for (const golden_point& g : s.goldens) worst = std::max({worst, std::fabs(g.offset_rg), std::fabs(g.offset_bg)});
    return worst;
}

// The summary's threads take their memory from the process's one pool
// rather than each from its own: what one lets go (a column, 4 MB a million
// modules) is then there for the next piece of work and for the outputs,
// where a pool per thread would keep it aside, some 20 MB at a million.
void share_one_memory_pool() { mallopt(M_ARENA_MAX, 1); }

// Once the workers have ended their cores are free: the summary takes as
// many threads as the jobs asked for, up to this many.
constexpr std::size_t kSummaryThreads = 16;

// What the summary's pieces may hold at once beside the lot, in bytes a
// module: the lot itself (some 330 bytes a module with its paths and the
// CSV's spool) and this keep the peak of memory where the page's rendering
// puts it. The duplicates' table takes about 30 bytes a module, a value's
// column 4, a described value's figures what the process figures say: the
// duplicates and six values' columns at once, which tell the groups and so
// start the CSV's final pass, or the described values a few at a time.
// (At a million modules with every output, by default, with --subgroup 1
// and with --serial 9-16, the peak was 357,256 to 363,152 KiB with this and
// 355,212 to 372,352 KiB with 40, against 390,625.)
constexpr std::size_t kSummaryBytes = 56;
constexpr std::size_t kDuplicatesBytes = 30;
constexpr std::size_t kColumnBytes = 4;

lot_summary summarise(const lot_collection& lot, double max_fail_rate, double max_golden_offset,
                      const process_inputs& process, std::optional<byte_range> serial_bytes, std::size_t threads,
                      const std::function<void(const lot_summary&)>& groups_known) {
    lot_summary s;
    s.max_fail_rate = max_fail_rate;
    s.max_golden_offset = max_golden_offset;
    s.serial_bytes = serial_bytes;
    s.values.resize(kValueCount);
    // The process figures, the duplicates, the counts and each value's
    // summary depend on nothing but the lot: they are worked out side by
    // side, as many at once as the threads and the memory they may hold
    // allow. The last of the duplicates and the values to end tells the
    // groups.
    // Repeated module information takes a second table beside the first,
    // and runs of a few modules give the process figures a summary per run
    // of each value (32 bytes a subgroup): the duplicates' tables are then
    // made alone, before the rest, and let go.
    const auto find_duplicates = [&] {
        const module_classes images = identical_image_classes(lot);
        s.identical_images = identical_images(lot, images);
        if (serial_bytes) s.module_info_repeats = module_info_repeats(lot, images, *serial_bytes);
    };
    const bool many_subgroups =
        process.mode == subgroup_mode::count && lot.size() / process.subgroup_size > kKeptSubgroups;
    const bool duplicates_first = serial_bytes || many_subgroups;
    if (duplicates_first) find_duplicates();
    // The process figures' subgroups come first, made by whichever of the
    // described values' pieces starts first; the charts and the judging,
    // which need every value, come after the pieces. A lot of a million
    // subgroups takes its values one after the other in one piece, so that
    // it holds one value's subgroups at a time (32 bytes a subgroup).
    process_assessment process_figures(lot, process);
    std::once_flag planned;
    const auto describe = [&](std::size_t k) {
        std::call_once(planned, [&] { process_figures.plan(); });
        process_figures.describe(k);
    };
    const std::size_t described_pieces = many_subgroups ? 1 : process_figures.values();
    // The pieces: the duplicates and the values first, so that the groups
    // are known (and the CSV's final pass they start runs) as soon as can
    // be, then the counts and the described values beside that pass.
    const std::size_t first_value = 1, counts = first_value + kValueCount, first_described = counts + 1;
    const auto held = [&](std::size_t p) -> std::size_t {  // bytes a module, while piece p works
        if (p == 0) return duplicates_first ? 0 : kDuplicatesBytes;
        if (p < counts) return kColumnBytes;
        if (p == counts) return 0;
        if (!many_subgroups) return process_figures.bytes_per_module(p - first_described);
        std::size_t most = 0;
        for (std::size_t k = 0; k < process_figures.values(); ++k) most = std::max(most, process_figures.bytes_per_module(k));
        return most;
    };
    threads = std::min(threads, kSummaryThreads);
    if (threads > 1) share_one_memory_pool();
    shared_budget budget(kSummaryBytes);
    std::atomic<std::size_t> groups_left{kValueCount + 1};
    for_each_on_threads(first_described + described_pieces, threads, [&](std::size_t p) {
        const shared_budget::share holding(budget, held(p));
        if (p == 0) {
            if (!duplicates_first) find_duplicates();
        } else if (p < counts) {
            s.values[p - first_value] = summarise_value(lot, p - first_value);
        } else if (p == counts) {
            status_counts statuses;
            s.counts = count_kinds(lot, statuses);
            s.by_status_bit = failures_by_status_bit(statuses);
            s.by_section = failures_by_section(statuses);
            for (const pareto_entry& e : s.by_section) s.section_failures += e.count;
            return;
        } else {
            if (!many_subgroups) return describe(p - first_described);
            for (std::size_t k = 0; k < process_figures.values(); ++k) describe(k);
            return;
        }
        if (groups_left.fetch_sub(1, std::memory_order_acq_rel) == 1 && groups_known) groups_known(s);
    });
    s.process = process_figures.finish();
    // What the threads let go goes back to the system, not kept in their
    // own pools of memory beside what the outputs are about to take.
    malloc_trim(0);
    s.centre = {scale_of(s.values[index_of(value_id::wb_rg)].description), scale_of(s.values[index_of(value_id::wb_bg)].description)};
    s.centre_modules = s.values[index_of(value_id::wb_rg)].description.count;
    s.goldens = goldens(lot, s.centre);
    s.typical = typical_modules(lot, s);
    decide(s);
    for (const verdict_check& c : s.process.checks) add(s, c);
    return s;
}

}  // namespace tavik::otptool
