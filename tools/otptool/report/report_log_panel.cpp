// SPDX-License-Identifier: Apache-2.0
// The driver's log, folded away until the reader opens it.
#include "html_text.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// The priority letters logcat uses.
char priority_letter(int p) {
    static constexpr char kLetters[] = "??VDIWEFS";
    return p >= 0 && p < 9 ? kLetters[p] : '?';
}

std::string log_line(const host::log_line& line) {
    // Works on a copy, from which trailing newlines are removed, so that an entry ends in exactly
    // one newline whether or not the driver wrote its own.
    std::string text = line.text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return std::string(1, priority_letter(line.priority)) + "/" + escape_html(line.tag) + ": " + escape_html(text) + "\n";
}

}  // namespace

std::string log_panel(const report_input& in) {
    const auto& log = in.decoded.run.platform->log;
    std::string lines;
    for (const host::log_line& line : log) lines += log_line(line);
    // Used in both the badge and the summary, so the two counts agree.
    const std::string count = std::to_string(log.size()) + (log.size() == 1 ? " line" : " lines");
    return panel("panel-log", "Driver log", badge(tone::neutral, count), true,
                 "<details id=\"driver-log\"><summary>Show the " + count +
                     " the driver logged</summary><pre class=\"log\">" + lines + "</pre></details>");
}

}  // namespace tavik::otptool
