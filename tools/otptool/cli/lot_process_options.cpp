// SPDX-License-Identifier: Apache-2.0
#include "lot_process_options.h"

#include "format/otp_layout.h"
#include "lot_values.h"

namespace tavik::otptool {

namespace {

// The values with limits of their own, as "a, b and c".
std::string built_in_limit_names() {
    // One name stands alone, two read "a and b", and an empty list gives an empty string. The test
    // for the first name comes before the test for the last, so a single name gets no "and" in
    // front.
    const std::vector<limited_value> limits = built_in_limits();
    std::string out;
    for (std::size_t k = 0; k < limits.size(); ++k)
        out += std::string(k == 0 ? "" : k + 1 == limits.size() ? " and " : ", ") + kValueColumns[limits[k].column].name;
    return out;
}

}  // namespace

std::string module_info_offsets() {
    // The bounds come from the layout table, so the help text follows the section if it moves.
    const otp::section_layout& info = otp::section(otp::section_id::module_info);
    return "(image offsets within " + std::to_string(info.first) + "-" + std::to_string(info.last) + ")";
}

// CLI11 keeps references to the fields of o and fills them in while parsing, so o must outlive the
// command. Its values on entry are the defaults, and capture_default_str copies them into the help
// at once: set them before this call.
void add_process_options(CLI::App& command, process_options& o) {
    CLI::App* c = &command;
    c->add_option("--limits", o.limits_file,
                  "JSON file of value name -> {\"lower\": x, \"upper\": y} (either absent) or null (no limits), each "
                  "in place of that value's limits in the capability table; values not named keep the driver's own "
                  "limits (on " + built_in_limit_names() + ")");
    // No validator is attached, so a malformed value is not refused by this option itself.
    c->add_option("--subgroup", o.subgroup,
                  "Subgroups of the capability and control charts: date (production day), N (runs of N modules in "
                  "list order) or none")
        ->capture_default_str();
    // The option's name is taken from the check's own rule, as for the group and baseline
    // thresholds below, so the two cannot drift apart.
    c->add_option(check_rule_of("capability").option, o.min_cpk, "Flag a limited value whose Cpk (Ppk without subgroups) is below this")
        ->capture_default_str();
    c->add_option("--group-by", o.group_by,
                  "Group the modules by the module-information bytes OFFSET[-LAST] " + module_info_offsets());
    c->add_option(check_rule_of("group").option, o.group_shift,
                  "Name a group whose mean of a key value is this many sigma-hat (pooled within the groups) or more "
                  "from the other groups', when Welch's t finds it significant")
        ->capture_default_str();
    // No default is captured here, nor for the limits file and the grouping: the help shows none
    // for these three.
    c->add_option("--baseline", o.baseline_file, "Compare with an earlier lot's summary (its lot --json)");
    c->add_option(check_rule_of("baseline").option, o.baseline_shift,
                  "Name a value whose mean moved this many of the baseline's sigma or more, when Welch's t finds it "
                  "significant")
        ->capture_default_str();
}

}  // namespace tavik::otptool
