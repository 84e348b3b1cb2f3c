// SPDX-License-Identifier: Apache-2.0
#include "lot_outcomes.h"

#include <algorithm>

#include "format/section_check.h"

namespace tavik::otptool {

// Turns one driver run into an outcome for each section. section_outcomes_of looks at the
// section's own status bit first: clear means accepted, and accepted_outcome then asks limit_bit
// whether a plausibility test failed; set means rejected, and the image is read again to tell why.
// outcome_name gives the words that tables print for the codes.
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

uint32_t limit_bit(otp::section_id id) {
    switch (id) {
    case otp::section_id::white_balance: return otp::OTP_ERR_AWB_LIMIT;
    case otp::section_id::autofocus: return otp::OTP_ERR_AF_RANGE;
    default: return 0;
    }
}

section_outcome_code accepted_outcome(const otp::section_layout& s, uint32_t status) {
    return (status & limit_bit(s.id)) != 0 ? section_outcome_code::beyond_limit : section_outcome_code::ok;
}

section_outcomes section_outcomes_of(const run_result& run) {
    // Value-initialised, and none is the enumerator with value 0, so a run without a status
    // returns none for every section.
    section_outcomes out{};
    if (!run.otp_status) return out;
    const uint32_t status = *run.otp_status;
    const auto size = static_cast<uint32_t>(run.image.size());
    for (std::size_t i = 0; i < otp::kSectionCount; ++i) {
        const otp::section_layout& s = otp::kSections[i];
        if ((status & s.status) == 0) {
            // Accepted; white balance and autofocus may still fail their plausibility test.
            out[i] = accepted_outcome(s, status);
            continue;
        }
        // Rejected: the format's reading says why. A section the format would
        // accept but the driver rejected is invalid all the same.
        const otp::section_acceptance a = otp::accept_section(run.image.data(), size, s);
        // Being cut short is tested before the verdict, so a section that runs past the image's
        // end is reported as cut_short whatever its verdict says.
        out[i] = !a.in_image                                  ? section_outcome_code::cut_short
                 : a.verdict == otp::section_verdict::empty ? section_outcome_code::empty
                                                              : section_outcome_code::invalid;
    }
    return out;
}

}  // namespace tavik::otptool
