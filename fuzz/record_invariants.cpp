// SPDX-License-Identifier: Apache-2.0
#include "record_invariants.h"

#include <cstring>
#include <iterator>

namespace tavik::fuzz {

namespace {

// One stretch of the record and the calls that may change it. Bytes in no row belong to the host
// for every call.
struct writable_range {
    std::size_t offset;
    std::size_t size;
    bool decode;        // the decode operation may write it
    bool lens_shading;  // the direct lens-shading call may write it
    bool item_report;
};

#define TAVIK_MEMBER(m) offsetof(eeprom_ctrl, m), sizeof(eeprom_ctrl::m)
// Runs from the start of `first` to the end of `last`, so members and padding between the two
// count as writable too.
#define TAVIK_SPAN(first, last) \
    offsetof(eeprom_ctrl, first), offsetof(eeprom_ctrl, last) + sizeof(eeprom_ctrl::last) - offsetof(eeprom_ctrl, first)
// Two rows per table: the mesh size, and the four gain arrays taken as one block from r_gain on.
// Any bytes between the two stay the host's.
#define TAVIK_TABLE(i)                                                                                     \
    {offsetof(eeprom_ctrl, lsc_tables[i].mesh_size), sizeof(uint16_t), true, true, false},                 \
    {offsetof(eeprom_ctrl, lsc_tables[i].r_gain), 4 * sizeof(float) * TAVIK_LSC_MESH_POINTS, true, true, false}

// The driver's members of the record; everything else is the host's.
constexpr writable_range kWritable[] = {
    {TAVIK_MEMBER(items), false, false, true},
    {TAVIK_SPAN(r_over_g, starting_dac), true, false, false},  // white balance and autofocus
    TAVIK_TABLE(0), TAVIK_TABLE(1), TAVIK_TABLE(2), TAVIK_TABLE(3),
    {TAVIK_MEMBER(pdaf_gain.VersionNum), true, false, false},
    {TAVIK_SPAN(pdaf_gain.MapWidth, pdaf_gain.Right_GainMap), true, false, false},
    {offsetof(eeprom_ctrl, pdccc.pdccc_table), 48 * sizeof(int16_t), true, false, false},  // entries 0 to 47
    {TAVIK_SPAN(pdccc.pdccc_q_format, pdccc.pdccc_height), true, false, false},
};

#undef TAVIK_TABLE
#undef TAVIK_SPAN
#undef TAVIK_MEMBER

// Shows that four gain arrays starting at r_gain reach exactly to the end of lsc_table, as the
// size in TAVIK_TABLE assumes.
static_assert(sizeof(float) * TAVIK_LSC_MESH_POINTS * 4 + offsetof(lsc_table, r_gain) == sizeof(lsc_table));

// Ranges may touch but not overlap. A new member has to be placed in the table by its offset, or
// the build stops.
constexpr bool in_offset_order() {
    for (std::size_t i = 1; i < std::size(kWritable); ++i)
        if (kWritable[i].offset < kWritable[i - 1].offset + kWritable[i - 1].size) return false;
    return true;
}
static_assert(in_offset_order(), "the walk below needs the ranges in order, without overlap");

bool may_write(const writable_range& r, call c) {
    switch (c) {
    case call::decode: return r.decode;
    case call::lens_shading: return r.lens_shading;
    case call::item_report: return r.item_report;
    }
    return false;
}

// memcmp settles the usual case of equal bytes. Past it a difference is certain, so the loop needs
// no bound of its own. An empty stretch, as between two touching ranges, returns nothing.
std::optional<std::size_t> first_difference(const unsigned char* a, const unsigned char* b, std::size_t from,
                                            std::size_t to) {
    if (from >= to || std::memcmp(a + from, b + from, to - from) == 0) return std::nullopt;
    while (a[from] == b[from]) ++from;
    return from;
}

}  // namespace

// Compares the gaps between the ranges this call may write. A range it may not write is not
// skipped but becomes part of the gap: for an item report, everything except `items` must be
// unchanged.
std::optional<std::size_t> first_foreign_change(const eeprom_ctrl& before, const eeprom_ctrl& after, call c) {
    const auto* a = reinterpret_cast<const unsigned char*>(&before);
    const auto* b = reinterpret_cast<const unsigned char*>(&after);
    std::size_t from = 0;  // start of the host's bytes not yet compared
    for (const writable_range& r : kWritable) {
        if (!may_write(r, c)) continue;
        if (auto offset = first_difference(a, b, from, r.offset)) return offset;
        from = r.offset + r.size;
    }
    // The tail after the last permitted range, or the whole record if no range was permitted.
    return first_difference(a, b, from, sizeof(eeprom_ctrl));
}

std::string item_report_problem(const eeprom_ctrl& ctrl) {
    const uint32_t* items = ctrl.items;
    if (items[0] != 0 || items[4] != 0 || items[5] != 0) return "items 0, 4 and 5 must be 0";
    for (int i = 1; i <= 3; ++i)
        if (items[i] > 1) return "item " + std::to_string(i) + " is " + std::to_string(items[i]) + ", not 0 or 1";
    return {};
}

// memset also reaches the padding between members, which the byte-by-byte comparison covers as
// well.
void fill_record(eeprom_ctrl& ctrl, unsigned char fill) { std::memset(&ctrl, fill, sizeof ctrl); }

}  // namespace tavik::fuzz
