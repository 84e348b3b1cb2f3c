// SPDX-License-Identifier: Apache-2.0
// The driver descriptor handed to the host, and the entry point that returns it.
#include <cstdint>

#include "format/otp_layout.h"
#include "platform/eeprom_util.h"
#include "platform/log.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik {

namespace {

// Every non-pointer word of the descriptor that is not zero, by its offset in
// the host's 32-bit layout. The meaning of the host configuration values is
// the host's.
struct config_word {
    uint32_t offset;
    uint32_t value;
};
constexpr config_word kConfigWords[] = {
    {0x0020, 2}, {0x0024, 1}, {0x002C, 1}, {0x00E0, 1}, {0x00E4, 2}, {0x00E8, 1},
    {0x00F0, 1}, {0x01A4, 1}, {0x01A8, 1},
    {0x01AC, 0xA0},  // eeprom_bus_address
    {0x01B4, 2},
    {0x01B8, otp::kImageSize},  // eeprom_read_size: the OTP image
    {0x01BC, 1}, {0x01C0, 2}, {0x01C4, 1}, {0x0930, 1},
    {0x3DEC, 1},  // the record's last word
};

constexpr uint32_t kConfigStart = 0x0020;  // where the words follow the eight pointer slots

// The word at a 32-bit layout offset of the configuration block.
constexpr uint32_t& config_at(driver_descriptor& d, uint32_t offset) {
    constexpr uint32_t bus = 0x01AC, read_size = 0x01B8;
    if (offset < bus) return d.host_config_0[(offset - kConfigStart) / 4];
    if (offset == bus) return d.eeprom_bus_address;
    if (offset < read_size) return d.host_config_1[(offset - bus - 4) / 4];
    if (offset == read_size) return d.eeprom_read_size;
    return d.host_config_2[(offset - read_size - 4) / 4];
}

constexpr driver_descriptor make_descriptor() {
    driver_descriptor d{
        .get_calibration_items = tavik_s5k2l9_ostrel_eeprom_get_calibration_items,
        .format_calibration_data = tavik_s5k2l9_ostrel_eeprom_format_calibration_data,
        .autofocus_calibration = eeprom_autofocus_calibration,
        .whitebalance_calibration = eeprom_whitebalance_calibration,
        .lensshading_calibration = eeprom_lensshading_calibration,
        .empty_slots = {},
        .host_config_0 = {},
        .eeprom_bus_address = 0,
        .host_config_1 = {},
        .eeprom_read_size = 0,
        .host_config_2 = {},
    };
    for (const config_word& w : kConfigWords) config_at(d, w.offset) = w.value;
    return d;
}

// Writable data, filled at load time; nothing writes it afterwards.
constinit driver_descriptor descriptor = make_descriptor();

static_assert(make_descriptor().eeprom_bus_address == 0xA0);
static_assert(make_descriptor().eeprom_read_size == otp::kImageSize);
static_assert(make_descriptor().host_config_2[(0x3DEC - 0x01BC) / 4] == 1);

}  // namespace

}  // namespace tavik

extern "C" __attribute__((visibility("default"))) driver_descriptor* tavik_s5k2l9_ostrel_eeprom_open_lib(void) {
    TAVIK_LOG("Enter\n");
    return &tavik::descriptor;
}
