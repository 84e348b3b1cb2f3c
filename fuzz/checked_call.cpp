// SPDX-License-Identifier: Apache-2.0
#include "checked_call.h"

#include <cstring>

#include "expected_outcome.h"
#include "record_invariants.h"

namespace tavik::fuzz {

namespace {

// Being nonzero, the pattern also shows a stray write of zeros.
constexpr unsigned char kHostPattern = 0xA5;

// Takes the snapshot right before the call, so a reported change belongs to this call and not to
// an earlier one.
template <typename Call>
std::string call_and_compare(Call op, call kind, eeprom_ctrl& record, eeprom_ctrl& before) {
    std::memcpy(&before, &record, sizeof record);
    op(&record);
    if (const auto offset = first_foreign_change(before, record, kind))
        return "the call wrote the host's record byte at offset " + std::to_string(*offset);
    return {};
}

}  // namespace

std::string run_checked(const host::loaded_driver& driver, host::property_slots& properties, const fuzz_case& c,
                        const uint8_t* buffer, eeprom_ctrl& record, eeprom_ctrl& scratch) {
    driver.reset();
    properties.clear();
    // The fill covers the whole record, so it has to come before buffer and num_bytes are set.
    fill_record(record, kHostPattern);
    record.buffer = buffer;
    record.num_bytes = static_cast<uint32_t>(c.image.size());

    const bool lens = c.op == operation::lens_shading;
    std::string problem =
        lens ? call_and_compare([&](eeprom_ctrl* r) { driver.lensshading(r); }, call::lens_shading, record, scratch)
             : call_and_compare([&](eeprom_ctrl* r) { driver.decode(r); }, call::decode, record, scratch);
    if (!problem.empty()) return problem;
    // The report runs on the record as the first call left it, without a new fill, and `scratch`
    // is overwritten with that state.
    problem = call_and_compare([&](eeprom_ctrl* r) { driver.report(r); }, call::item_report, record, scratch);
    if (!problem.empty()) return "item report: " + problem;
    // Checked before the outcome, so that malformed item words are named as such and not as a
    // plain mismatch.
    problem = item_report_problem(record);
    if (!problem.empty()) return problem;
    return outcome_problem(expect_outcome(c), properties.writes(), record);
}

}  // namespace tavik::fuzz
