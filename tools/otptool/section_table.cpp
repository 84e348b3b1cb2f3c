// SPDX-License-Identifier: Apache-2.0
// The six sections as otptool finds them in the image: flag, stored and
// computed checksum, verdict, and whether the driver set the section's
// status bit. The acceptance is the format's own (otp::accept_section), the
// one the driver runs.
#include "decode_document.h"
#include "status_bits.h"
#include "format/section_check.h"

namespace tavik::otptool {

namespace {

const char* verdict(const otp::section_acceptance& a) {
    if (!a.in_image) return "truncated";
    switch (a.verdict) {
    case otp::section_verdict::accepted: return "ok";
    case otp::section_verdict::empty: return "empty";
    case otp::section_verdict::invalid: return "invalid";
    }
    return "invalid";
}

}  // namespace

json section_table(std::span<const uint8_t> image, const json& otp_status) {
    json table = json::array();
    const auto size = static_cast<uint32_t>(image.size());  // the read limit keeps it far below 2^32
    for (const otp::section_layout& s : otp::kSections) {
        const otp::section_acceptance a = otp::accept_section(image.data(), size, s);
        // Shown for every section that lies in the image, compared by the driver or not.
        const std::optional<otp::checksum_result> checksum =
            a.in_image ? std::optional(otp::checksum_of(image.data(), s)) : std::nullopt;
        json row = json::object();
        row["name"] = s.name;
        row["offsets"] = {{"flag", s.flag}, {"first", s.first}, {"last", s.last}, {"checksum", s.checksum}};
        row["flag"] = s.flag < image.size() ? json(image[s.flag]) : json(nullptr);
        row["stored_checksum"] = checksum ? json(checksum->stored) : json(nullptr);
        row["computed_checksum"] = checksum ? json(checksum->computed) : json(nullptr);
        row["verdict"] = verdict(a);
        row["status_bit"] = status_hex(s.status);
        row["status_bit_set"] =
            otp_status["value"].is_null() ? json(nullptr) : json((otp_status["value"].get<uint32_t>() & s.status) != 0);
        table.push_back(row);
    }
    return table;
}

}  // namespace tavik::otptool
