/*
 * Stands in for the Android log call: each line is formatted into a 1024-byte stack buffer, cut
 * off if longer, and only a process-wide count is kept.
 */
#include "bounded_log_sink.h"

#include <cstdarg>
#include <cstdio>

namespace tavik::fuzz {

std::size_t g_lines_formatted = 0;

std::size_t log_lines_formatted() { return g_lines_formatted; }

}  // namespace tavik::fuzz

extern "C" __attribute__((visibility("default"))) int __android_log_print(int, const char*, const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    ++tavik::fuzz::g_lines_formatted;
    return 1;
}
