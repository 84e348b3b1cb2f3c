// The log sink and the property store the loaded library calls. The program
// defines __android_log_print and property_set itself, so they take
// precedence over liblog and the property stand-in.
#pragma once

#include <cstddef>

namespace tavik::bench {

enum class log_mode {
    discard,  // returns at once: the driver's own cost of a log call
    format,   // formats every line into a local buffer, as liblog does before its transport
};

void set_log_mode(log_mode mode);

// Lines and bytes formatted so far in log_mode::format.
std::size_t formatted_lines();
std::size_t formatted_bytes();

// The last value the driver gave "persist.camera.otp.main.status" ("" before
// any), kept without allocating.
const char* otp_main_status();

}  // namespace tavik::bench
