// SPDX-License-Identifier: Apache-2.0
// One line of the lot's verdict: its sentence, whether it flags the lot,
// and what of the lot it is about, so that the page can show a flag apart
// from a pass and link the line to the panel (or chart) behind it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavik::otptool {

enum class verdict_outcome {
    pass,
    flag,
    not_judged,  // the check had nothing to judge (no golden point, no Cpk)
};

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

struct verdict_line {
    std::string text;
    verdict_outcome outcome;
    verdict_topic topic;
    // For a control-chart line: the chart, numbered as the verdict's findings number them.
    std::optional<std::size_t> chart = std::nullopt;
};

}  // namespace tavik::otptool
