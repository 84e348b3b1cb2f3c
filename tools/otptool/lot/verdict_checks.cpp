// SPDX-License-Identifier: Apache-2.0
#include "verdict_checks.h"
#include "summary_keys.h"


namespace tavik::otptool {

// Builds a check from its rule and results; the two JSON writers and the text line below then read
// the checks and the rule table. The rule is held by address, so it must outlive the check, as the
// entries of kCheckRules do. The fields not passed here keep their defaults, so a caller with
// modules, a chart or an unjudged result sets them afterwards.
verdict_check make_check(const check_rule& rule, std::string subject, bool flagged, std::string sentence,
                         double threshold, std::vector<check_figure> figures) {
    verdict_check c{.rule = &rule, .subject = std::move(subject), .flagged = flagged};
    c.sentence = std::move(sentence);
    c.threshold = threshold;
    c.figures = std::move(figures);
    return c;
}

json checks_json(const std::vector<verdict_check>& checks) {
    json out = json::array();
    for (const verdict_check& c : checks) {
        json figures = json::object();
        // Figures are keyed by name, so of two with the same name in one check the last wins.
        for (const check_figure& f : c.figures) figures[f.name] = f.value;
        json modules = json::array();
        for (const named_module& m : c.modules) {
            json entry = {{"path", m.path}, {"value", m.value}, {"score", m.score ? json(*m.score) : json(nullptr)}};
            if (!m.subgroup.empty()) entry["subgroup"] = m.subgroup;
            modules.push_back(entry);
        }
        json entry = {{summary_key::id, c.id()},
                      {"rule", c.rule->id},
                      {"subject", c.subject.empty() ? json(nullptr) : json(c.subject)},
                      {summary_key::outcome, c.flagged ? "flag" : "pass"},
                      {"judged", c.judged}};
        // The outcome of an unjudged check still comes from flagged alone, so a reader needs
        // judged and why to tell it from a real pass.
        if (!c.judged) entry["why"] = c.why;
        entry["figures"] = figures;
        entry["threshold"] = c.threshold;
        entry["modules"] = modules;
        entry[summary_key::sentence] = c.sentence;
        out.push_back(entry);
    }
    return out;
}

json check_rules_json() {
    json out = json::array();
    // An empty option becomes null, as for golden_points.
    for (const check_rule& r : kCheckRules)
        out.push_back({{"id", r.id},
                       {"threshold", r.threshold},
                       {"option", *r.option ? json(r.option) : json(nullptr)},
                       {"default", r.default_value}});
    return out;
}

std::string check_line(const verdict_check& c) {
    // A flagged golden_offset check ends in " [--max-golden-offset]"; a flagged identical_images
    // check has no option and stays the bare sentence.
    if (!c.flagged || !*c.rule->option) return c.sentence;
    return c.sentence + " [" + c.rule->option + "]";
}

}  // namespace tavik::otptool
