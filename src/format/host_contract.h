// SPDX-License-Identifier: Apache-2.0
// What the driver and the camera host share beyond the record: the system
// properties the decode publishes, the file the arcsoft export writes, and
// the platform's limit on a property value. The driver writes them; every
// program that plays the host (otptool, the tests, the benchmarks, the fuzz
// target) reads them here.
#pragma once

#include <cstddef>

namespace tavik::otp {

// Published by every run that reaches the properties, in this order: the
// vendor, the main status ("ok" or "fail"), and, only when it is "fail", the
// decimal text of otp_status.
inline constexpr char kVendorKey[] = "persist.camera.otp.vendor";
inline constexpr char kVendorValue[] = "Tavik";
inline constexpr char kStatusKey[] = "persist.camera.otp.main.status";
inline constexpr char kStatusValueKey[] = "persist.camera.otp.main.status.value";
inline constexpr char kStatusOk[] = "ok";
inline constexpr char kStatusFail[] = "fail";

// The platform's limit on a property value, terminator included.
inline constexpr std::size_t kPropertyValueSize = 92;

// The export file: the device's directory and the file name, which the
// export formats as "%s%s_%s" from the directory and the name's two parts.
inline constexpr char kExportDirectory[] = "/data/misc/camera/";
inline constexpr char kExportFileName[] = "arcsoft_otp.bin";
inline constexpr char kExportNameStem[] = "arcsoft";
inline constexpr char kExportNameTail[] = "otp.bin";

namespace detail {
constexpr bool joins_to_export_name() {
    constexpr std::size_t stem = sizeof kExportNameStem - 1, tail = sizeof kExportNameTail - 1;
    if (stem + 1 + tail != sizeof kExportFileName - 1) return false;
    for (std::size_t i = 0; i < stem; ++i)
        if (kExportFileName[i] != kExportNameStem[i]) return false;
    if (kExportFileName[stem] != '_') return false;
    for (std::size_t i = 0; i < tail; ++i)
        if (kExportFileName[stem + 1 + i] != kExportNameTail[i]) return false;
    return true;
}
}  // namespace detail
static_assert(detail::joins_to_export_name(), "the export's two parts must join to its file name");

}  // namespace tavik::otp
