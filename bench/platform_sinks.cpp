/*
 * Supplies the log and property calls of the loaded driver and keeps what they observe in
 * variables that the getters read back. The mode set last decides whether a log call returns at
 * once or is formatted and counted, while a property is kept only under the status key. The totals
 * are never reset, so one run's share is a difference of two readings.
 */
#include "platform_sinks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tavik::bench {

namespace {
log_mode current_mode = log_mode::discard;
std::size_t lines = 0;
std::size_t bytes = 0;
char main_status[92] = {};  // the platform's value size, terminator included
constexpr char kStatusKey[] = "persist.camera.otp.main.status";
}  // namespace

void set_log_mode(log_mode mode) { current_mode = mode; }
std::size_t formatted_lines() { return lines; }
std::size_t formatted_bytes() { return bytes; }
const char* otp_main_status() { return main_status; }

}  // namespace tavik::bench

using tavik::bench::log_mode;

extern "C" __attribute__((visibility("default"))) int __android_log_print(int, const char*, const char* fmt, ...) {
    using namespace tavik::bench;
    if (current_mode == log_mode::discard) return 1;
    // liblog formats each line into a 1024-byte buffer before its transport.
    char text[1024];
    va_list args;
    va_start(args, fmt);
    const int length = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    ++lines;
    // vsnprintf returns the untruncated length, so a 1500-character line adds 1500 although text
    // holds 1023; a negative result adds nothing.
    if (length > 0) bytes += static_cast<std::size_t>(length);
    return 1;
}

extern "C" __attribute__((visibility("default"))) int property_set(const char* key, const char* value) {
    using namespace tavik::bench;
    if (std::strcmp(key, kStatusKey) == 0) {
        std::strncpy(main_status, value, sizeof main_status - 1);
        main_status[sizeof main_status - 1] = '\0';
    }
    return 0;
}
