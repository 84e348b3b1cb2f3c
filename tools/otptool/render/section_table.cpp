// SPDX-License-Identifier: Apache-2.0
// The six sections of the run: flag, stored and computed checksum and the
// format's verdict, which explain whether the driver set the section's
// status bit.
#include "decode_document.h"
#include "status_bits.h"
#include "format/section_check.h"

namespace tavik::otptool {

const char* verdict_name(const section_outcome& o) {
    const otp::section_acceptance& a = o.acceptance;
    if (!a.in_image) return "truncated";
    switch (a.verdict) {
    case otp::section_verdict::accepted: return "ok";
    case otp::section_verdict::empty: return "empty";
    case otp::section_verdict::invalid: return "invalid";
    }
    return "invalid";
}

json section_table(const run_result& run) {
    json table = json::array();
    for (const section_outcome& o : run.sections) {
        const otp::section_layout& s = *o.layout;
        json row = json::object();
        row["name"] = s.name;
        row["offsets"] = {{"flag", s.flag}, {"first", s.first}, {"last", s.last}, {"checksum", s.checksum}};
        row["flag"] = o.flag ? json(*o.flag) : json(nullptr);
        row["stored_checksum"] = o.checksum ? json(o.checksum->stored) : json(nullptr);
        row["computed_checksum"] = o.checksum ? json(o.checksum->computed) : json(nullptr);
        row["verdict"] = verdict_name(o);
        row["status_bit"] = status_hex(s.status);
        row["status_bit_set"] = o.status_bit_set ? json(*o.status_bit_set) : json(nullptr);
        table.push_back(row);
    }
    return table;
}

}  // namespace tavik::otptool
