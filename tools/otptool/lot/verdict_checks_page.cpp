// SPDX-License-Identifier: Apache-2.0
// The verdict's checks on the lot page: each check's line, marked with its
// outcome and id, and the table of the checks' thresholds.
#include <cstdio>

#include "html_text.h"
#include "verdict_checks.h"

namespace tavik::otptool {

// Renders one check as a list item and, further down, the whole rule table as a collapsible block,
// escaping the text taken from checks and rules before it enters the markup.
std::string check_item_html(const verdict_check& c, const std::string& target) {
    struct look {
        const char *css, *word;
    };
    // The order of the tests matters: flagged wins over judged, so "not judged" shows only for a
    // check that is neither.
    const look l = c.flagged ? look{"flag", "\u2717 flag"} : c.judged ? look{"pass", "\u2713 pass"}
                                                                   : look{"not-judged", "\u2013 not judged"};
    const std::string sentence = target.empty() ? escape_html(c.sentence)
                                                : "<a href=\"#" + escape_html(target) + "\">" + escape_html(c.sentence) + "</a>";
    // Built as plain text and escaped where it is appended, outside the link.
    const std::string option = c.flagged && *c.rule->option ? std::string(" [") + c.rule->option + "]" : "";
    // The css word serves both the class and data-outcome, so an unjudged check reads "not-judged"
    // here, while the JSON gives "pass" with judged false.
    return "<li class=\"check check-" + std::string(l.css) + "\" data-check=\"" + escape_html(c.id()) +
           "\" data-outcome=\"" + l.css + "\"><span class=\"outcome\">" + l.word + "</span> " + sentence +
           escape_html(option) + "</li>";
}

std::string check_rules_html() {
    std::string out = "<details class=\"check-rules\"><summary>Thresholds of the checks</summary>"
                      "<div class=\"table-scroll\"><table class=\"grid-table\"><thead><tr><th>check</th>"
                      "<th>threshold</th><th>option</th><th>default</th></tr></thead><tbody>";
    for (const check_rule& r : kCheckRules) {
        char value[32];
        // Four significant digits, without trailing zeros: 0.05 prints as 0.05 and 1 as 1. That
        // form stays well within 32 bytes for any double.
        std::snprintf(value, sizeof value, "%.4g", r.default_value);
        out += "<tr><td><code>" + escape_html(r.id) + "</code></td><td>" + escape_html(r.threshold) + "</td><td>" +
               (*r.option ? "<code>" + escape_html(r.option) + "</code>" : std::string("\u2013")) +
               "</td><td class=\"number\">" + escape_html(value) + "</td></tr>";
    }
    return out + "</tbody></table></div></details>";
}

}  // namespace tavik::otptool
