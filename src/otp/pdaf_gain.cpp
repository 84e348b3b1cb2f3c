// SPDX-License-Identifier: Apache-2.0
// PDAF: the gain-map header, the left and right gain maps and the PDCCC
// header and coefficients, stored as raw 16-bit words and dumped to the log
// as read back from the record.
#include <algorithm>
#include <iterator>

#include "format/calibration.h"
#include "otp/checksum.h"
#include "otp/decoders.h"
#include "otp/driver_state.h"
#include "platform/log.h"

namespace tavik {

namespace {

// Decodes the PDAF section of the EEPROM image into the record and logs the result. The entry
// function has the section checked first and acts on the verdict: an empty or invalid section ORs
// its status bit into otp_status and returns, so the PDAF fields keep what they held before. An
// accepted section goes through store_pdaf, which copies words out of ctrl->buffer, and the dump
// then prints from the record instead of the image. The store must therefore come before the dump.
constexpr const otp::section_layout& kSection = otp::section(otp::section_id::pdaf);
// store_pdaf takes its loop bounds from the image layout but writes into arrays sized by the
// host's header. These asserts turn a layout that outgrows the arrays into a build error instead
// of a write past their end.
static_assert(otp::field::pdaf_map_entries <= TAVIK_PDAF_GAIN_MAP_ENTRIES);
static_assert(otp::field::pdaf_pdccc_entries <= TAVIK_PDCCC_TABLE_ENTRIES);

void store_pdaf(eeprom_ctrl& ctrl) {
    using namespace otp::field;
    const uint8_t* image = ctrl.buffer;
    pdaf_gain_block& gain = ctrl.pdaf_gain;
    // The host's arrays may be larger than pdaf_map_entries. Clearing them first leaves zeros in
    // such a tail instead of values from an earlier decode.
    std::fill(std::begin(gain.Left_GainMap), std::end(gain.Left_GainMap), uint16_t{0});
    std::fill(std::begin(gain.Right_GainMap), std::end(gain.Right_GainMap), uint16_t{0});
    gain.VersionNum = otp::word_at(image, pdaf_version);
    gain.MapWidth = otp::word_at(image, pdaf_map_width);
    gain.MapHeight = otp::word_at(image, pdaf_map_height);
    for (uint32_t k = 0; k < pdaf_map_entries; ++k) {
        // Entries are 16-bit words, so entry k lies 2 * k bytes into its map; k = 3 reads the word
        // that starts at pdaf_left_map + 6.
        gain.Left_GainMap[k] = otp::word_at(image, pdaf_left_map + 2 * k);
        gain.Right_GainMap[k] = otp::word_at(image, pdaf_right_map + 2 * k);
    }
    pdccc_block& pdccc = ctrl.pdccc;
    pdccc.pdccc_q_format = otp::word_at(image, pdaf_pdccc_q_format);
    pdccc.pdccc_width = otp::word_at(image, pdaf_pdccc_width);
    pdccc.pdccc_height = otp::word_at(image, pdaf_pdccc_height);
    for (uint32_t k = 0; k < pdaf_pdccc_entries; ++k)
        pdccc.pdccc_table[k] = otp::pdccc_coefficient(otp::word_at(image, pdaf_pdccc_table + 2 * k));
}

}  // namespace

void tavik_s5k2l9_ostrel_eeprom_format_pdafgain(eeprom_ctrl* ctrl) {
    TAVIK_LOG_SHORT("Enter\n");
    // The flag byte is logged between the length test and the checksum.
    const otp::section_acceptance a = otp::accept_section(ctrl->buffer, ctrl->num_bytes, kSection);
    if (a.in_image) TAVIK_LOG("xnnn => flag=0x%x\n", a.flag);
    // The result is dropped because the path below depends on a.verdict alone.
    if (a.checksum_compared) static_cast<void>(tavik_s5k2l9_checksum(kSection, a.checksum));
    switch (a.verdict) {
    case section_verdict::empty:
        // ORed in so that bits already set in otp_status survive.
        otp_status |= kSection.status;
        TAVIK_LOG("pdaf : empty\n");
        return;
    case section_verdict::invalid:
        otp_status |= kSection.status;
        TAVIK_LOG("s5k2l9_failed: pdaf data invalid data\n");
        return;
    case section_verdict::accepted:
        break;
    }
    store_pdaf(*ctrl);

    // The dump reads every value back from the record. Its lines carry this
    // function's name, so it is written out here.
    const pdaf_gain_block& gain = ctrl->pdaf_gain;
    TAVIK_LOG_SHORT("-------------PDAF GAIN DUMP------------\n");
    // store_pdaf sets just VersionNum, MapWidth and MapHeight of these; the offsets and ratios
    // print as the record already held them.
    TAVIK_LOG_SHORT("s5k2l9_VersionNum: %d, OffsetX %d, OffsetY %d, RatioX %d, RatioY %d,MapWidth %d, MapHeight %d\n",
                    gain.VersionNum, gain.OffsetX, gain.OffsetY, gain.RatioX, gain.RatioY, gain.MapWidth,
                    gain.MapHeight);
    for (const uint16_t* map : {gain.Left_GainMap, gain.Right_GainMap}) {
        // The maps are told apart by address, since the loop variable is a plain pointer into the
        // record.
        if (map == gain.Left_GainMap)
            TAVIK_LOG_SHORT("-----------Left_GainMap----------------\n");
        else
            TAVIK_LOG_SHORT("-----------Right_GainMap----------------\n");
        for (uint32_t r = 0; r < otp::kMeshRows; ++r) {
            const uint16_t* v = map + otp::kMeshColumns * r;
            // The format has 17 fields for v[0] to v[16], so it has to change together with
            // kMeshColumns, the distance between rows.
            TAVIK_LOG_SHORT("%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n", v[0], v[1], v[2],
                            v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15],
                            v[16]);
        }
    }
    const pdccc_block& pdccc = ctrl->pdccc;
    TAVIK_LOG_SHORT("-----------PDCCC----------------\n");
    TAVIK_LOG("Q Format=%d, Width=%d,height=%d\n", pdccc.pdccc_q_format, pdccc.pdccc_width, pdccc.pdccc_height);
    for (uint32_t r = 0; r < otp::kPdcccRows; ++r) {
        // Coefficients are signed, unlike the gain words, and are printed eight to a row.
        const int16_t* v = pdccc.pdccc_table + otp::kPdcccColumns * r;
        TAVIK_LOG_SHORT("%d, %d, %d, %d, %d, %d, %d, %d,\n", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    }
    TAVIK_LOG_SHORT("Exit\n");
}

}  // namespace tavik
