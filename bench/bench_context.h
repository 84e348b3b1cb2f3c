// What every benchmark case shares: one load of the driver, the export
// directory on tmpfs, the good module's image and a host record pointing at it.
#pragma once

#include <memory>

#include "driver_library.h"
#include "otp_image_builder.h"
#include "tmpfs_export_dir.h"

namespace tavik::bench {

struct bench_context {
    bench_context();
    tmpfs_export_dir export_dir;
    driver_library driver;
    otpimage::image image;
    std::unique_ptr<eeprom_ctrl> record;
};

// Made by main before any case runs.
bench_context& context();
void make_context();

}  // namespace tavik::bench
