// SPDX-License-Identifier: Apache-2.0
// The process-control options into what the analysis takes: the limits
// (built in or from a file), the subgroup mode, the group key's byte range
// and the baseline lot, each checked before any image is decoded.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "format/calibration.h"
#include "format/otp_layout.h"
#include "input_error.h"
#include "input_file.h"
#include "lot_limits.h"
#include "lot_values.h"
#include "process_control.h"

namespace tavik::otptool {

namespace {

// A missing key and an explicit null both mean no limit on that side, so {"lower": null, "upper":
// 5} is a one-sided limit. Anything else that is not a number throws, with the file, the value and
// the key in the message.
std::optional<double> bound(const json& entry, const char* key, const std::string& file, const std::string& name) {
    if (!entry.contains(key) || entry[key].is_null()) return std::nullopt;
    if (!entry[key].is_number()) throw input_error(file + ": " + name + "." + key + ": not a number");
    return entry[key].get<double>();
}

// A whole decimal number of at most 9 digits, or none.
std::optional<std::size_t> whole_number(const std::string& text) {
    // Nine digits reach at most 999999999, which fits a 32-bit std::size_t, so the sum below
    // cannot overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::size_t n = 0;
    for (const char c : text) {
        // Signs, spaces and decimal points end here too, so "+5" and "5.0" give none rather than a
        // partial number.
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

}  // namespace

std::vector<limited_value> built_in_limits() {
    const double golden = static_cast<double>(lot_limits::kGoldenLimit);
    return {
        {index_of(value_id::signed_deviation_rg), {-golden, golden}},
        {index_of(value_id::signed_deviation_bg), {-golden, golden}},
        {index_of(value_id::af_stroke),
         {static_cast<double>(lot_limits::kStrokeLow), static_cast<double>(lot_limits::kStrokeHigh)}},
    };
}

// The file edits the built-in limits rather than replacing the set: a value it leaves out keeps
// its built-in limits, null removes them, and an object puts its own in their place.
std::vector<limited_value> read_limits(const std::string& file) {
    const json doc = parse_description(read_description_text(file), file);
    if (!doc.is_object()) throw input_error(file + ": limits: not a JSON object of value names");
    std::vector<limited_value> out = built_in_limits();
    for (const auto& [name, entry] : doc.items()) {
        const std::size_t column = value_index(name.c_str());
        if (column == kValueCount) throw input_error(file + ": no value is named '" + name + "'");
        if (!entry.is_object() && !entry.is_null())
            throw input_error(file + ": " + name + ": neither an object of lower and upper nor null");
        const auto same = std::find_if(out.begin(), out.end(), [&](const limited_value& l) { return l.column == column; });
        // Null for a value without limits is accepted and changes nothing.
        if (entry.is_null()) {
            if (same != out.end()) out.erase(same);
            continue;
        }
        // Other keys are refused so that a misspelt "uper" cannot quietly leave that side without
        // a limit.
        for (const auto& [key, v] : entry.items())
            if (key != "lower" && key != "upper")
                throw input_error(file + ": " + name + ": '" + key + "' is neither lower nor upper");
        limited_value l{column, {bound(entry, "lower", file, name), bound(entry, "upper", file, name)}};
        // Only a pair can be out of order, so one-sided limits skip this. Equal bounds are refused
        // as well: lower 5 with upper 5 throws.
        if (l.limits.lower && l.limits.upper && !(*l.limits.lower < *l.limits.upper))
            throw input_error(file + ": " + name + ": lower is not below upper");
        // The entry is replaced whole, not merged by side: giving only "upper" for af_stroke also
        // drops its built-in lower limit.
        if (same != out.end()) *same = l;
        else out.push_back(l);
    }
    return out;
}

// Writes size only when the text is a count; for date and none it keeps whatever the caller had in
// it.
subgroup_mode parse_subgroup_mode(const std::string& text, std::size_t& size) {
    if (text == "date") return subgroup_mode::date;
    if (text == "none") return subgroup_mode::none;
    const std::optional<std::size_t> n = whole_number(text);
    if (!n || *n < 1) throw input_error("lot: --subgroup is date, none or a count of modules, not '" + text + "'");
    size = *n;
    return subgroup_mode::count;
}

byte_range parse_byte_range(const std::string& text, const char* option) {
    const otp::section_layout& info = otp::section(otp::section_id::module_info);
    const std::size_t dash = text.find('-');
    // Without a dash, substr takes the whole text and last repeats first, so "12" becomes {12,
    // 12}. "12-" and "-12" leave one half empty, and "3-5-7" leaves "5-7" as the second half;
    // whole_number turns each of these down.
    const std::optional<std::size_t> first = whole_number(text.substr(0, dash));
    const std::optional<std::size_t> last = dash == std::string::npos ? first : whole_number(text.substr(dash + 1));
    // The two presence tests must stay first, as the comparisons after them dereference both
    // numbers. Both ends are inclusive, so a range may start at info.first, end at info.last or
    // cover a single byte.
    if (!first || !last || *first < info.first || *last > info.last || *first > *last)
        throw input_error("lot: " + std::string(option) + " is OFFSET or OFFSET-LAST within the module information's bytes " +
                          std::to_string(info.first) + " to " + std::to_string(info.last) + ", not '" + text + "'");
    return {*first, *last};
}

process_inputs prepare_process(const process_options& options) {
    process_inputs in;
    in.limits = options.limits_file.empty() ? built_in_limits() : read_limits(options.limits_file);
    in.mode = parse_subgroup_mode(options.subgroup, in.subgroup_size);
    // Written as a negated comparison so that NaN fails it too; infinity is left to isfinite. Zero
    // is accepted.
    if (!(options.min_cpk >= 0) || !std::isfinite(options.min_cpk))
        throw input_error(std::string("lot: ") + check_rule_of("capability").option + " must be a number of 0 or more");
    in.min_cpk = options.min_cpk;
    if (!options.group_by.empty()) in.group_range = parse_byte_range(options.group_by);
    // Both thresholds are checked even when no group key or baseline is given. Unlike the
    // capability minimum, zero is refused here.
    for (const auto& [value, option] : {std::pair{options.group_shift, check_rule_of("group").option},
                                       {options.baseline_shift, check_rule_of("baseline").option}})
        if (!(value > 0) || !std::isfinite(value))
            throw input_error(std::string("lot: ") + option + " must be a number of sigmas above 0");
    in.group_shift = options.group_shift;
    in.baseline_shift = options.baseline_shift;
    // Read last, so a bad option is reported before the baseline file is opened.
    if (!options.baseline_file.empty()) in.baseline = read_baseline(options.baseline_file);
    return in;
}

}  // namespace tavik::otptool
