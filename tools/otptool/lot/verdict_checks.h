// SPDX-License-Identifier: Apache-2.0
// The checks of the lot's verdict: one table of what each compares, the
// option that sets its threshold and the default, and the check as the
// analysis found it. The text, the JSON summary and the page all read them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "description.h"
#include "statistics/between_lot.h"
#include "statistics/lot_verdict.h"

namespace tavik::otptool {

struct check_rule {
    const char* id;         // stable: the JSON's verdict.checks[].rule
    const char* threshold;  // what the threshold is
    const char* option;     // the lot option that sets it; "" for none
    double default_value;
};

// Ratios are written as shares (0.01 is 1 %); the options take them in percent.
inline constexpr check_rule kCheckRules[] = {
    {"fail_rate", "share of images not ok above which the lot is flagged", "--max-fail-rate", 0.01},
    {"golden_points", "golden points one lot may hold", "", 1},
    {"identical_images", "sets of identical images one lot may hold", "", 0},
    {"golden_offset", "|lot median - golden| / golden, r/g or b/g, above which the lot is flagged",
     "--max-golden-offset", 0.05},
    {"capability", "Cpk (Ppk where Cpk is absent) below which a limited value is flagged", "--min-cpk", 1.33},
    {"chart_point", "lot-wide false-alarm rate of the charts (half to points, half to drifts)", "",
     statistics::kLotFalseAlarmRate},
    {"chart_drift", "lot-wide false-alarm rate of the charts (half to points, half to drifts)", "",
     statistics::kLotFalseAlarmRate},
    {"control_charts", "lot-wide false-alarm rate of the charts (half to points, half to drifts)", "",
     statistics::kLotFalseAlarmRate},
    {"between_lots", "lot-wide false-alarm rate of the between-lot EWMA and CUSUM charts (lot --against)", "",
     statistics::kLotFalseAlarmRate * statistics::kBetweenLotShare},
    // Half a sigma moves the share beyond a 3-sigma limit from 0.27 % to
    // 0.64 % and lowers Cpk by 0.17: the smallest shift of a mean worth a name.
    {"group",
     "shift of a group's mean from the other groups', in sigma-hat within groups, from which it is named (with "
     "Welch's p below 1 % over the groups and values tested; a group's yield is named at p below 0.001)",
     "--group-shift", 0.5},
    {"baseline", "shift of a mean from the baseline's, in the baseline's sigma, from which it is named (with Welch's "
     "p below 0.001)", "--baseline-shift", 0.5},
    {"baseline_spread", "ratio of a value's sigma to the baseline's beyond which, or below its inverse, it is named "
     "(with the F test's p below 0.001)", "", 1.25},
    {"baseline_yield", "drop in yield from the baseline's from which it is named (with the one-sided test's p below "
     "0.001)", "", 0.01},
};

// The rule of an id, found when compiling: an id that is not in the table does not build.
consteval const check_rule& check_rule_of(std::string_view id) {
    for (const check_rule& r : kCheckRules)
        if (id == r.id) return r;
    throw "no check of this id";
}
consteval double check_default(std::string_view id) { return check_rule_of(id).default_value; }

// A figure a check compared, by name ("rate", "cpk", "z", "p").
struct check_figure {
    std::string name;
    double value;
};

// A module a check names: the most extreme of what drives it, by the one
// rule of every capped list (|x - median| / (1.4826 x MAD), then path).
struct named_module {
    std::string path;
    double value;
    std::optional<double> score;
    std::string subgroup;  // its subgroup's label, where the check is about one
};

struct verdict_check {
    const check_rule* rule;
    std::string subject;  // the value, chart or group it is about; "" for the lot
    bool flagged = false;
    bool judged = true;   // false: nothing could be judged (why says why); it passes
    std::string why;
    std::vector<check_figure> figures;
    double threshold = 0;  // the rule's threshold as this run used it
    std::vector<named_module> modules;
    std::string sentence;
    // For a control-chart check: the chart, numbered as the verdict's findings number them.
    std::optional<std::size_t> chart;
    // rule.id, then ":" and the subject where there is one: stable across runs.
    std::string id() const { return subject.empty() ? std::string(rule->id) : std::string(rule->id) + ":" + subject; }
};

verdict_check make_check(const check_rule& rule, std::string subject, bool flagged, std::string sentence,
                         double threshold, std::vector<check_figure> figures = {});

// The JSON summary's verdict.checks and verdict.check_rules.
json checks_json(const std::vector<verdict_check>& checks);
json check_rules_json();
// The text's line of a check: its sentence, and for a flagged one the option
// that sets its threshold.
std::string check_line(const verdict_check& c);
// The page's: a list item marked with the outcome (in words and by its
// class) and the id, its sentence linked to `target` (an element's id; none
// when empty); and the table of the rules.
std::string check_item_html(const verdict_check& c, const std::string& target = "");
std::string check_rules_html();

}  // namespace tavik::otptool
