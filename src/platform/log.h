// SPDX-License-Identifier: Apache-2.0
// Driver logging: every line goes to the Android log at error priority under
// the host framework's tag, with the calling function's name and source line.
#pragma once

#include <android/log.h>

namespace tavik::platform {
inline constexpr int kLogPriority = ANDROID_LOG_ERROR;  // 6: traces included
inline constexpr const char kLogTag[] = "mm-camera";
}  // namespace tavik::platform

// "<SENSOR><ERROR> <function>: <line>: ..." — the prefix of almost every line.
#define TAVIK_LOG(fmt, ...)                                                              \
    static_cast<void>(__android_log_print(::tavik::platform::kLogPriority,               \
                                          ::tavik::platform::kLogTag,                    \
                                          "<SENSOR><ERROR> %s: %d: " fmt, __func__,      \
                                          __LINE__ __VA_OPT__(, ) __VA_ARGS__))

// "<function>:<line>," — the short prefix of the PDAF entry, exit and dump lines.
#define TAVIK_LOG_SHORT(fmt, ...)                                                        \
    static_cast<void>(__android_log_print(::tavik::platform::kLogPriority,               \
                                          ::tavik::platform::kLogTag, "%s:%d," fmt,      \
                                          __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__))
