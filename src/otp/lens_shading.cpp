// SPDX-License-Identifier: Apache-2.0
// Lens shading: the four channel meshes become the four identical float
// tables of the record; table 2 is logged, one line per mesh row. Exported,
// so the host may also call it on its own.
#include "format/calibration.h"
#include "otp/checksum.h"
#include "otp/driver_state.h"
#include "platform/log.h"

namespace tavik {

namespace {

constexpr const otp::section_layout& kSection = otp::section(otp::section_id::lens_shading);
static_assert(otp::field::lsc_mesh_points == TAVIK_LSC_MESH_POINTS);
constexpr int kLoggedTable = 2;

// One channel, 13 lines of 17 points each.
void print_matrix(const float* p) {
    for (uint32_t r = 0; r < otp::kMeshRows; ++r) {
        const float* v = p + otp::kMeshColumns * r;
        TAVIK_LOG("s5k2l9_matrix:%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, "
                  "%.3ff,%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff,\n",
                  double{v[0]}, double{v[1]}, double{v[2]}, double{v[3]}, double{v[4]}, double{v[5]},
                  double{v[6]}, double{v[7]}, double{v[8]}, double{v[9]}, double{v[10]}, double{v[11]},
                  double{v[12]}, double{v[13]}, double{v[14]}, double{v[15]}, double{v[16]});
    }
}

void store_meshes(eeprom_ctrl& ctrl) {
    const uint8_t* image = ctrl.buffer;
    for (lsc_table& table : ctrl.lsc_tables) table.mesh_size = TAVIK_LSC_MESH_POINTS;
    for (uint32_t k = 0; k < TAVIK_LSC_MESH_POINTS; ++k) {
        const float r = otp::lsc_gain(otp::word_at(image, otp::field::lsc_r_mesh + 2 * k));
        const float gr = otp::lsc_gain(otp::word_at(image, otp::field::lsc_gr_mesh + 2 * k));
        const float gb = otp::lsc_gain(otp::word_at(image, otp::field::lsc_gb_mesh + 2 * k));
        const float b = otp::lsc_gain(otp::word_at(image, otp::field::lsc_b_mesh + 2 * k));
        for (lsc_table& table : ctrl.lsc_tables) {
            table.r_gain[k] = r;
            table.gr_gain[k] = gr;
            table.gb_gain[k] = gb;
            table.b_gain[k] = b;
        }
    }
}

}  // namespace

}  // namespace tavik

extern "C" __attribute__((visibility("default"))) void
tavik_s5k2l9_ostrel_eeprom_format_lensshading(eeprom_ctrl* ctrl) {
    using namespace tavik;
    // The host may call this operation directly; without a record and an
    // image there is nothing to decode, and nothing is changed.
    if (ctrl == nullptr) {
        TAVIK_LOG("failed NULL pointer detected ctrl\n");
        return;
    }
    if (ctrl->buffer == nullptr || ctrl->num_bytes == 0) {
        TAVIK_LOG("failed: Buff pointer %p buffer size %d\n", static_cast<const void*>(ctrl->buffer), ctrl->num_bytes);
        return;
    }

    TAVIK_LOG("Enter\n");
    switch (accept_section(*ctrl, kSection.id)) {
    case section_verdict::empty:
        is_lsc = 0;
        otp_status |= kSection.status;
        TAVIK_LOG("s5k2l9_failed LSC : empty\n");
        return;
    case section_verdict::invalid:
        is_lsc = 0;
        otp_status |= kSection.status;
        TAVIK_LOG("s5k2l9_failed: lsc data invalid data\n");
        return;
    case section_verdict::accepted:
        break;
    }
    is_lsc = 1;
    store_meshes(*ctrl);

    const lsc_table& logged = ctrl->lsc_tables[kLoggedTable];
    TAVIK_LOG("EEPROM: s5k2l9_matrix MESH R MATRIX\n");
    print_matrix(logged.r_gain);
    TAVIK_LOG("EEPROM: s5k2l9_matrix MESH GR MATRIX\n");
    print_matrix(logged.gr_gain);
    TAVIK_LOG("EEPROM: s5k2l9_matrix MESH GB MATRIX\n");
    print_matrix(logged.gb_gain);
    TAVIK_LOG("EEPROM: s5k2l9_matrix MESH B MATRIX\n");
    print_matrix(logged.b_gain);
    TAVIK_LOG("Exit\n");
}
