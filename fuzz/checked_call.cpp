#include "checked_call.h"

#include <cstring>

namespace tavik::fuzz {

namespace {

constexpr unsigned char kHostPattern = 0xA5;

std::string call_and_compare(tavik_eeprom_op op, call kind, eeprom_ctrl& record, eeprom_ctrl& before) {
    std::memcpy(&before, &record, sizeof record);
    op(&record);
    if (const auto offset = first_foreign_change(before, record, kind))
        return "the call wrote the host's record byte at offset " + std::to_string(*offset);
    return {};
}

}  // namespace

std::string run_checked(const driver_ops& ops, const fuzz_case& c, const uint8_t* buffer, eeprom_ctrl& record,
                        eeprom_ctrl& scratch) {
    fill_record(record, kHostPattern);
    record.buffer = buffer;
    record.num_bytes = static_cast<uint32_t>(c.image.size());
    const bool lens = c.op == operation::lens_shading;
    std::string problem = lens ? call_and_compare(ops.lens_shading, call::lens_shading, record, scratch)
                               : call_and_compare(ops.decode, call::decode, record, scratch);
    if (!problem.empty()) return problem;
    problem = call_and_compare(ops.report, call::item_report, record, scratch);
    if (!problem.empty()) return "item report: " + problem;
    return item_report_problem(record);
}

}  // namespace tavik::fuzz
