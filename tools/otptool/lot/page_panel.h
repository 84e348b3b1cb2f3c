// SPDX-License-Identifier: Apache-2.0
// A panel of the lot page: the id and title its jump link shows, and the
// verdict's topics whose lines link to it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report_panels.h"
#include "verdict_topic.h"

namespace tavik::otptool {

struct page_panel {
    std::string id, title, html;
    std::vector<verdict_topic> topics;
};

inline page_panel lot_panel(const std::string& id, const std::string& title, const std::string& badge_html,
                            bool decoded, const std::string& body, std::vector<verdict_topic> topics = {}) {
    return {id, title, panel(id, title, badge_html, decoded, body), std::move(topics)};
}

}  // namespace tavik::otptool
