// SPDX-License-Identifier: Apache-2.0
// What every benchmark case shares: one load of the driver, the export
// directory on tmpfs, the platform sinks, the good module's image and a host
// record pointing at it.
#pragma once

#include <memory>
#include <string_view>

#include "loaded_driver.h"
#include "otp_image_builder.h"
#include "platform_sink.h"
#include "tmpfs_export_dir.h"

namespace tavik::bench {

struct bench_context {
    bench_context();
    tmpfs_export_dir export_dir;
    host::loaded_driver driver;
    host::discarding_sink quiet_log;      // the driver's own cost of a log call
    host::counting_sink formatted_log;    // every line formatted, as liblog does before its transport
    otpimage::image image;
    std::unique_ptr<eeprom_ctrl> record;
};

// Made by main before any case runs.
bench_context& context();
void make_context();

// The value of the main status property among `slots` ("" when none).
std::string_view main_status(const host::property_slots& slots);

}  // namespace tavik::bench
