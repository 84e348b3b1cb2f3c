// SPDX-License-Identifier: Apache-2.0
// The driver's log, folded away until the reader opens it.
#include "html_text.h"
#include "report_panels.h"

namespace tavik::otptool {

namespace {

// The priority letters logcat uses.
char priority_letter(const json& priority) {
    // The letter's position is the priority number: 2 gives V, 6 gives E and 8 gives S. The string
    // has nine letters, so the bound of 9 also keeps the terminating zero out of reach. The range
    // is checked before the cast to int, and anything outside it gives a question mark.
    static constexpr char kLetters[] = "??VDIWEFS";
    const double p = number(priority);
    return p >= 0 && p < 9 ? kLetters[static_cast<int>(p)] : '?';
}

// Trailing newlines are stripped and one is added back, so a message ending in two newlines leaves
// no blank line in the pre block. Newlines inside a message stay.
std::string log_line(const json& line) {
    std::string text = text_of(member(line, "text"));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return std::string(1, priority_letter(member(line, "priority"))) + "/" + escape_html(text_of(member(line, "tag"))) +
           ": " + escape_html(text) + "\n";
}

}  // namespace

std::string log_panel(const report_input& in) {
    const json& log = member(in.doc, "log");
    std::string lines;
    // A null log iterates as empty and has size 0, so the panel then reads "0 lines".
    for (const json& line : log) lines += log_line(line);
    const std::string count = std::to_string(log.size()) + (log.size() == 1 ? " line" : " lines");
    return panel("panel-log", "Driver log", badge(tone::neutral, count), true,
                 "<details id=\"driver-log\"><summary>Show the " + count +
                     " the driver logged</summary><pre class=\"log\">" + lines + "</pre></details>");
}

}  // namespace tavik::otptool
