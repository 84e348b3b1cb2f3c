// SPDX-License-Identifier: Apache-2.0
// System properties, set through the platform's property_set (libcutils on a
// device, the host stand-in elsewhere). Its result is not used.
#pragma once

extern "C" int property_set(const char* key, const char* value);

namespace tavik::platform {
inline void set_property(const char* key, const char* value) { static_cast<void>(property_set(key, value)); }
}  // namespace tavik::platform
