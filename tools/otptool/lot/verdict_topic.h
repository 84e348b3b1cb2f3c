// SPDX-License-Identifier: Apache-2.0
// What of the lot a check of the verdict is about, so that the page can link
// each check's line to the panel (or chart) behind it.
#pragma once

#include <string_view>

#include "verdict_checks.h"

namespace tavik::otptool {

enum class verdict_topic {
    failures,          // the share of images not ok
    golden_points,     // how many golden points
    identical_images,
    lot_centre,        // the lot centre's offset from its golden point
    capability,
    control_charts,
    groups,
    baseline,
};

// The topic of a check's rule.
constexpr verdict_topic topic_of(const check_rule& rule) {
    const std::string_view id = rule.id;
    if (id == "fail_rate") return verdict_topic::failures;
    if (id == "golden_points") return verdict_topic::golden_points;
    if (id == "identical_images") return verdict_topic::identical_images;
    if (id == "golden_offset") return verdict_topic::lot_centre;
    if (id == "capability") return verdict_topic::capability;
    if (id == "group") return verdict_topic::groups;
    if (id.starts_with("baseline")) return verdict_topic::baseline;
    return verdict_topic::control_charts;  // chart_point, chart_drift, control_charts
}

}  // namespace tavik::otptool
