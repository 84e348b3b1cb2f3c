// SPDX-License-Identifier: Apache-2.0
// The lot as process control: capability of each value against its limits,
// control charts of the key values over subgroups (production days, runs of
// N modules, or the whole lot), the split by a byte range of the module
// information, and the comparison with an earlier lot's JSON summary. The
// arithmetic is the statistics library's; this part picks the values, the
// subgroups and the limits, and decides what joins the lot's verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "description.h"
#include "lot_collection.h"
#include "statistics/capability.h"
#include "statistics/chart_rules.h"
#include "statistics/comparison_tests.h"
#include "statistics/control_chart.h"
#include "statistics/histogram.h"
#include "statistics/lot_verdict.h"
#include "statistics/between_lot.h"
#include "statistics/phase_one.h"
#include "statistics/phase_two.h"
#include "verdict_checks.h"
#include "statistics/normality.h"

namespace tavik::otptool {

// The practical size of a shift in a mean, below which a significant
// difference is not named (the check table says why): a group (a station, a
// line) against the rest of the lot in σ̂ pooled within the groups; this lot
// against the baseline in the baseline's overall σ.
inline constexpr double kDefaultGroupShift = check_default("group");
inline constexpr double kDefaultBaselineShift = check_default("baseline");

// The command line's process-control options as given.
struct process_options {
    std::string limits_file;      // empty: the built-in limits
    std::string subgroup = "date";  // date, none or a module count N
    double min_cpk = check_default("capability");
    std::string group_by;       // OFFSET or OFFSET-LAST; empty: no groups
    std::string baseline_file;  // an earlier lot's --json; empty: none
    double group_shift = kDefaultGroupShift;
    double baseline_shift = kDefaultBaselineShift;
};

inline constexpr const char* kLotSummaryFormat = "otptool-lot/3";
// The earlier formats a --baseline may be: version 2 has the same members
// the comparison reads, without the verdict's checks.
inline constexpr const char* kBaselineFormats[] = {"otptool-lot/2", kLotSummaryFormat};

// What each process figure is taken over, as the text, the JSON summary
// and the page name it.
inline constexpr const char* kPassedModules = "the modules whose section of the value passed the driver";
inline constexpr const char* kModulesWithValue = "every module with the value, failed ones included";

// The values charted per subgroup, split by group and compared with a baseline.
inline constexpr auto kKeyValues = key_value_names();

struct limited_value {
    std::size_t column;
    statistics::spec_limits limits;
};

// The driver's own limits: the signed deviations within ±kGoldenLimit (as a
// single-precision float widened to double, so that the strict comparison
// matches the driver's) and the strokes the range test accepts.
std::vector<limited_value> built_in_limits();
// The built-in limits with a limits file's in place: a JSON object of value
// name → {"lower": x, "upper": y} (either bound absent: no bound) or null (the
// value has no limits). A value the file names has those limits in place of
// its built-in ones; the others keep theirs.
// Throws input_error naming the file and what is wrong.
std::vector<limited_value> read_limits(const std::string& file);

enum class subgroup_mode { date, count, none };
struct subgroup_plan {
    subgroup_mode mode = subgroup_mode::date;
    std::size_t size = 0;     // for count
    std::size_t count = 0;    // subgroups
    std::size_t modules = 0;  // of the lot
    // By date and for none, the label of each subgroup, in order; a run of N
    // modules is labelled by its first and last module, worked out when asked.
    std::vector<std::string> labels;
    // Each module's subgroup, or kNoSubgroup (by date only: no date); empty
    // for runs of N, module i being in run i / N.
    std::vector<uint32_t> of_module;
    uint32_t subgroup_of(std::size_t module) const {
        return mode == subgroup_mode::count ? static_cast<uint32_t>(module / size) : of_module[module];
    }
    struct {
        std::size_t no_module_info = 0;  // module information not decoded
        std::size_t no_date = 0;         // decoded, but its date bytes form no date
    } undated;                           // the modules in no subgroup, by date only
    std::string label(std::size_t subgroup) const;
    std::size_t longest_label() const;
};
inline constexpr uint32_t kNoSubgroup = UINT32_MAX;
// Throws input_error for a mode that is none of date, none or a count of at least 1.
subgroup_mode parse_subgroup_mode(const std::string& text, std::size_t& size);
subgroup_plan plan_subgroups(const lot_collection& lot, subgroup_mode mode, std::size_t size);

struct byte_range {
    std::size_t first, last;  // image offsets, both included
};
// OFFSET or OFFSET-LAST within the module information's bytes 1 to 40, as
// `option` (named in the error) gives it.
byte_range parse_byte_range(const std::string& text, const char* option = "--group-by");

struct capability_row {
    std::size_t column;
    statistics::spec_limits limits;
    statistics::capability figures;  // n and the figures over kPassedModules; observed counts over kModulesWithValue
    double observed_ppm = 0;  // beyond either limit, per million modules with the value
    // Anderson–Darling over the values spread over their resolution; the
    // expected ppm assume a normal spread and are not trusted when it fails.
    std::optional<statistics::normality_test> normality;
    bool expected_trusted = true;
    // lot --against, a charted value: σ̂ within the reference's subgroups and
    // Cpk of this lot's mean against it.
    std::optional<double> reference_sigma;
    statistics::figure reference_cpk{};
};

struct subgroup_row {
    std::size_t modules = 0, ok = 0;
};

// Phase II (lot --against): what the history holds of the reference.
struct reference_value {
    std::string value;                            // a key value's name
    std::vector<statistics::reference_lot> lots;  // the reference lots' subgroups, oldest first
    std::vector<double> later_means;              // lot means of the lots recorded after the reference, in order
};
struct phase_two_reference {
    std::string chosen;                   // "set NAME" or "last N accepted"
    std::vector<std::string> lots;        // the reference lots, oldest first
    std::vector<std::string> later_lots;  // recorded after the last of them, in order
    std::vector<reference_value> values;  // the key values
    const reference_value* find(const std::string& value) const;
};

// Between-lot charts of one key value: its lot means after the reference,
// this lot's last.
struct between_lot_trend {
    std::optional<statistics::between_lot_reference> reference;
    std::vector<statistics::between_lot_point> points;
    std::string not_judged;  // why, when reference is absent
};

// A key value's charts over the subgroups. What they are drawn from, each
// subgroup's summary, is kept for a lot of at most kKeptSubgroups subgroups
// (2 MiB a value); beyond, a lot of a million subgroups could not hold it for
// nine values at once, and charts_of works a value's out again from the lot.
inline constexpr std::size_t kKeptSubgroups = std::size_t{1} << 16;
// Runs of N modules are summarised a block of runs at a time, so that the
// running sums cost little beside the summaries.
inline constexpr std::size_t kSummaryBlock = std::size_t{1} << 16;
struct trend {
    std::size_t column;
    std::vector<statistics::summary> subgroups;  // kept, or empty
    std::size_t modules = 0;   // in a subgroup, over kPassedModules
    std::size_t left_out = 0;  // modules with the value whose section did not pass
    bool pairs = false;        // a subgroup holds two values or more
    bool spread = false;       // a subgroup's values vary
    std::optional<double> lot_mean;  // over the modules in a subgroup
    statistics::chart_basis basis{0, 0};  // of both charts: the Phase I study's, or frozen
    std::vector<statistics::set_aside_subgroup> set_aside;  // by the Phase I passes
    std::size_t passes = 0;
    std::vector<statistics::chart_signal> mean_signals, sd_signals;
    bool basis_from_baseline = false;
    std::optional<statistics::frozen_basis> frozen;  // lot --against: the charts' basis, in place of Phase I
    between_lot_trend between;                        // lot --against only
};

struct group_row {
    std::string key;  // the bytes in hexadecimal
    std::size_t modules = 0, ok = 0;
    std::vector<std::optional<double>> means, medians;  // per key value
    // Per key value, for groups of at least 30: the other groups' mean, the
    // shift from it in σ̂ within groups, and Welch's t against them.
    std::vector<std::optional<double>> rest_means, shifts;
    std::vector<std::optional<statistics::t_test>> welch;
    std::optional<statistics::yield_test> yield;         // against the rest, for groups of at least 30
    std::vector<std::string> findings;                   // what names it in the verdict
};

// What a later comparison needs of one value.
struct value_distribution {
    std::size_t column;
    statistics::summary overall;
    std::optional<double> sigma_within, pooled_sd;
    std::size_t df = 0;
    statistics::spec_limits limits;
    statistics::histogram histogram;
};

struct baseline_value {
    std::string name;
    statistics::summary overall;
    std::optional<double> sigma_within;
    std::size_t df = 0;
    statistics::spec_limits limits;
    std::vector<double> edges;
    std::vector<std::size_t> counts;
};

struct baseline_lot {
    std::string file;
    std::size_t images = 0, ok = 0;
    std::vector<std::string> failure_kinds;  // status bit names and section labels with a count
    std::vector<std::array<double, 3>> goldens;
    std::vector<baseline_value> values;
    const baseline_value* find(const std::string& name) const;
};
// Throws input_error for a file that cannot be read, is not JSON, or is a summary of another version.
baseline_lot read_baseline(const std::string& file);

struct value_change {
    std::size_t column;
    double shift = 0;                   // this lot's mean minus the baseline's
    std::optional<double> shift_sigmas;  // in the baseline's overall σ
    std::optional<double> shift_width;   // as a share of the limit width
    std::optional<statistics::t_test> welch;
    std::optional<statistics::f_test> f;
    std::vector<std::string> findings;  // what joins the verdict
    statistics::histogram here_on_baseline_edges;  // this lot counted into the baseline's edges
    baseline_value before;
};

struct baseline_comparison {
    baseline_lot lot;
    double yield_now = 0, yield_before = 0;
    std::optional<statistics::yield_test> yield;
    bool yield_finding = false;
    std::vector<std::string> new_failure_kinds;
    std::vector<std::array<double, 3>> goldens_gone, goldens_new;
    std::vector<value_change> values;
};

struct process_summary {
    const lot_collection* lot = nullptr;  // what the charts are worked out from again
    subgroup_plan plan;
    std::vector<subgroup_row> subgroups;  // by date and for none; a run of N is counted when asked (row_of)
    double min_cpk = check_default("capability");
    std::vector<capability_row> capability;
    std::vector<trend> trends;
    statistics::lot_verdict verdict{};
    // The point of each finding beyond the widened limits, as the verdict
    // lists them (first, in chart and subgroup order).
    std::vector<statistics::chart_point> finding_points;
    // The subgroups the capped lists show first (capped_lists.h), the first first.
    std::vector<std::size_t> ranked_subgroups;
    std::string charts_not_judged;  // why no chart point was judged; "" when one was
    std::optional<byte_range> group_range;
    double group_shift = kDefaultGroupShift;      // in σ̂ within groups
    double group_p = 0;                           // Welch p below which a group's shift is named
    std::vector<std::optional<double>> group_sigmas;  // σ̂ within groups, per key value
    std::vector<group_row> groups;
    std::size_t group_modules = 0, group_ok = 0;  // of every group together
    double baseline_shift = kDefaultBaselineShift;  // in the baseline's σ
    std::vector<value_distribution> distributions;
    std::optional<baseline_comparison> baseline;
    std::optional<phase_two_reference> against;  // lot --against: the reference judged against
    std::vector<verdict_check> checks;  // appended to the lot's verdict
    bool flagged = false;
};
// A check of the verdict: it joins the list and, when flagged, flags the lot.
void add_check(process_summary& p, verdict_check c);

// The options checked and the files read before any image is decoded, so a
// usage error costs nothing.
struct process_inputs {
    std::vector<limited_value> limits;
    subgroup_mode mode = subgroup_mode::date;
    std::size_t subgroup_size = 0;
    double min_cpk = check_default("capability");
    std::optional<byte_range> group_range;
    std::optional<baseline_lot> baseline;
    double group_shift = kDefaultGroupShift;
    double baseline_shift = kDefaultBaselineShift;
    std::optional<phase_two_reference> against;  // read from the history by the command
};
process_inputs prepare_process(const process_options& options);

// The lot outlives the summary: its outputs work the charts out again from it.
process_summary assess_process(const lot_collection& lot, const process_inputs& inputs);

// What the process figures take of one described value (a key value or a
// limited one): its distribution, its capability when limited, its trend
// when charted.
struct column_figures {
    value_distribution distribution;
    std::optional<capability_row> capability;
    std::optional<struct trend> charted;
    std::size_t first_points = 0;  // the trend's points judged on charts around every subgroup
};

// assess_process in steps, so that the described values can be worked out
// side by side on other threads: the subgroups first, then each value
// (any order, any thread, each alone), then the charts and the judging,
// which need every value. The figures are those of assess_process.
class process_assessment {
public:
    process_assessment(const lot_collection& lot, const process_inputs& inputs);
    void plan();
    std::size_t values() const { return described_.size(); }
    // After plan(): value k's figures, put in place.
    void describe(std::size_t k);
    // The most that describe(k) holds at once, in bytes a module of the lot.
    std::size_t bytes_per_module(std::size_t k) const;
    // After every describe(): the charts, the judging, the groups and the baseline.
    process_summary finish();

private:
    const lot_collection& lot_;
    const process_inputs& in_;
    process_summary p_;
    std::vector<std::size_t> key_columns_, described_;  // described_: the key values, then the other limited ones
    std::vector<column_figures> figures_;             // by described_
};

// The modules a run of subgroups from `first` to `last` can hold: a run of
// N modules' own, or (by date, or the lot as one) the whole lot.
std::pair<std::size_t, std::size_t> modules_of(const subgroup_plan& plan, std::size_t first, std::size_t last);
// Of the modules in subgroups first .. last - 1, those with the value whose
// section passed, summarised by subgroup (one entry each, empty where none).
std::vector<statistics::summary> subgroup_summaries(const lot_collection& lot, const subgroup_plan& plan,
                                                    std::size_t column, std::size_t first, std::size_t last);

// One key value's subgroups and its X̄ and S charts around the trend's
// basis, which view them: moved, never copied.
struct value_charts {
    std::vector<statistics::summary> subgroups;
    statistics::control_chart mean, sd;
    value_charts(std::vector<statistics::summary> s, const trend& t);
    value_charts(const value_charts&) = delete;
    value_charts& operator=(const value_charts&) = delete;
    value_charts(value_charts&&) = default;
};
// The trend's summaries of subgroups first .. last - 1, kept or worked out again.
std::vector<statistics::summary> summaries_of(const process_summary& p, std::size_t trend, std::size_t first,
                                              std::size_t last);
// The trend's charts over every subgroup of the lot.
value_charts charts_of(const process_summary& p, std::size_t trend);
// One subgroup of a trend: its summary and its X̄ and S points.
struct subgroup_points {
    statistics::summary summary;
    statistics::chart_point mean, sd;
};
subgroup_points points_of(const process_summary& p, std::size_t trend, std::size_t subgroup);
// A subgroup's modules and how many of them are good.
subgroup_row row_of(const process_summary& p, std::size_t subgroup);

// The size of a chart finding beside its p: an X̄ point's shift from the
// centre and a drift's change per subgroup in σ̂, an S point's standard
// deviation over the one expected (c4 σ̂). Absent when σ̂ is 0.
struct finding_size {
    const char* measure;  // "shift_in_sigma_within", "slope_in_sigma_within", "sd_ratio"
    const char* text;     // how the text reads it: "sigma-hat", "sigma-hat per subgroup", "of the expected sd"
    std::optional<double> value;
};
finding_size size_of(const process_summary& p, const statistics::verdict_finding& f);
struct page_panel;

// Text, JSON and page parts of the summary. The JSON holds the capped lists
// of the other outputs, or every subgroup and group (the history's record).
enum class list_extent { capped, whole };
std::string process_text(const process_summary& p);
void add_process_json(json& doc, const process_summary& p, list_extent extent);
std::vector<page_panel> process_page_panels(const process_summary& p);
// lot --against: the between-lot EWMA and CUSUM charts of the key values.
page_panel between_lot_panel(const process_summary& p);
// The page's id of a control chart, numbered as the verdict's findings number them.
std::string control_chart_id(const process_summary& p, std::size_t chart);

}  // namespace tavik::otptool
