// SPDX-License-Identifier: Apache-2.0
#include "expected_outcome.h"

#include <cstdio>
#include <cstring>

#include "format/calibration.h"
#include "format/host_contract.h"
#include "format/section_check.h"

namespace tavik::fuzz {

namespace {

using otp::kStatusKey;
using otp::kStatusValueKey;
using otp::kVendorKey;

struct property {
    const char* key;
    const char* value;
};

std::string show(const host::property_write& w) { return std::string(w.key) + "=" + w.value; }

}  // namespace

// Rebuilds the result from the image alone. An item word becomes 1 when its section is accepted,
// while limit failures show only in the status bits.
expected_outcome expect_outcome(const fuzz_case& c) {
    expected_outcome e;
    // Both operations return before any section when the image is empty.
    if (c.image.empty()) return e;
    const uint8_t* image = c.image.data();
    const auto size = static_cast<uint32_t>(c.image.size());
    const auto accepted = [&](otp::section_id id) {
        return otp::accept_section(image, size, id).verdict == otp::section_verdict::accepted;
    };

    e.items[TAVIK_ITEM_LSC] = accepted(otp::section_id::lens_shading);
    // Returning here leaves `published` false, so outcome_problem expects no property writes at
    // all for a direct lens-shading call.
    if (c.op == operation::lens_shading) return e;  // its bit stays unpublished

    e.published = true;
    // Goes over the whole section table, so sections without an item word of their own add their
    // status bit as well.
    for (const otp::section_layout& s : otp::kSections)
        if (!accepted(s.id)) e.status |= s.status;
    // The limit test applies only to an accepted section: a refused one adds its own status bit
    // from the loop above and its item stays 0.
    if (accepted(otp::section_id::white_balance)) {
        e.items[TAVIK_ITEM_WB] = 1;
        const auto ratio = [&](uint32_t offset) { return otp::wb_ratio(otp::word_at(image, offset)); };
        if (otp::wb_beyond_limit(ratio(otp::field::wb_rg), ratio(otp::field::wb_golden_rg), ratio(otp::field::wb_bg),
                                 ratio(otp::field::wb_golden_bg)))
            e.status |= otp::OTP_ERR_AWB_LIMIT;
    }
    if (accepted(otp::section_id::autofocus)) {
        e.items[TAVIK_ITEM_AF] = 1;
        const int32_t stroke = otp::af_stroke(otp::signed_word_at(image, otp::field::af_macro),
                                              otp::signed_word_at(image, otp::field::af_infinity));
        // A stroke out of range adds a status bit but leaves the item at 1, since the section
        // itself was accepted.
        if (!otp::af_stroke_in_range(stroke)) e.status |= otp::OTP_ERR_AF_RANGE;
    }
    return e;
}

std::string outcome_problem(const expected_outcome& e, std::span<const host::property_write> written,
                            const eeprom_ctrl& record) {
    // `expected` holds pointers, so this buffer must live until the comparison ends. Sixteen bytes
    // are enough for the ten digits of 4294967295 and the terminator.
    char value[16];
    std::snprintf(value, sizeof value, "%u", e.status);
    property expected[3];
    std::size_t count = 0;
    // Gives 0, 2 or 3 writes: none when unpublished, vendor and "ok" for status 0, and vendor,
    // "fail" and the number otherwise.
    if (e.published) {
        expected[count++] = {kVendorKey, "Tavik"};
        expected[count++] = {kStatusKey, e.status == 0 ? "ok" : "fail"};
        if (e.status != 0) expected[count++] = {kStatusValueKey, value};
    }
    // The texts are made only for a difference: a passing input allocates nothing here.
    const auto wanted = [&](std::size_t i) { return std::string(expected[i].key) + "=" + expected[i].value; };
    // Runs to the longer of the two lists and compares by position, so order counts. If three
    // writes are expected and two were made, i = 2 reports the third as missing.
    for (std::size_t i = 0; i < written.size() || i < count; ++i) {
        if (i >= count) return "property write " + std::to_string(i) + " not expected: " + show(written[i]);
        if (i >= written.size()) return "property write " + std::to_string(i) + " missing: " + wanted(i);
        if (std::strcmp(written[i].key, expected[i].key) != 0 || std::strcmp(written[i].value, expected[i].value) != 0)
            return "property write " + std::to_string(i) + " is " + show(written[i]) + ", expected " + wanted(i);
    }
    for (std::size_t i = 0; i < TAVIK_ITEMS_WORDS; ++i)
        if (record.items[i] != e.items[i])
            return "item " + std::to_string(i) + " is " + std::to_string(record.items[i]) + ", expected " +
                   std::to_string(e.items[i]);
    return {};
}

}  // namespace tavik::fuzz
