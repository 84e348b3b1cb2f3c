// SPDX-License-Identifier: Apache-2.0
#include "lot_outcomes.h"

#include <algorithm>

#include "format/section_check.h"

namespace tavik::otptool {

const char* outcome_name(section_outcome_code code) {
    switch (code) {
    case section_outcome_code::none: return "";
    case section_outcome_code::ok: return "ok";
    case section_outcome_code::empty: return "empty";
    case section_outcome_code::invalid: return "invalid";
    case section_outcome_code::beyond_limit: return "beyond_limit";
    case section_outcome_code::cut_short: return "cut_short";
    }
    return "";
}

section_outcomes section_outcomes_of(const run_result& run) {
    section_outcomes out{};
    if (!run.otp_status) return out;
    const uint32_t status = *run.otp_status;
    const auto size = static_cast<uint32_t>(run.image.size());
    for (std::size_t i = 0; i < otp::kSectionCount; ++i) {
        const otp::section_layout& s = otp::kSections[i];
        if ((status & s.status) == 0) {
            // Accepted; white balance and autofocus may still fail their plausibility test.
            const bool beyond = (s.id == otp::section_id::white_balance && (status & otp::OTP_ERR_AWB_LIMIT) != 0) ||
                                (s.id == otp::section_id::autofocus && (status & otp::OTP_ERR_AF_RANGE) != 0);
            out[i] = beyond ? section_outcome_code::beyond_limit : section_outcome_code::ok;
            continue;
        }
        // Rejected: the format's reading says why. A section the format would
        // accept but the driver rejected is invalid all the same.
        const otp::section_acceptance a = otp::accept_section(run.image.data(), size, s);
        out[i] = !a.in_image                                  ? section_outcome_code::cut_short
                 : a.verdict == otp::section_verdict::empty ? section_outcome_code::empty
                                                              : section_outcome_code::invalid;
    }
    return out;
}

}  // namespace tavik::otptool
