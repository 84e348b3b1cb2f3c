// SPDX-License-Identifier: Apache-2.0
// Host stand-in for the system-property calls of Android's libcutils, with its
// signatures: an in-process store of up to 128 properties, values up to 91
// characters (92 bytes with the terminator), as on the platform.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define PROPERTY_VALUE_MAX 92

// 0 on success; -1 for a null key, a value too long, or a full store.
int property_set(const char* key, const char* value);
// Copies the value (or default_value, or "") into value[PROPERTY_VALUE_MAX];
// returns its length.
int property_get(const char* key, char* value, const char* default_value);

#ifdef __cplusplus
}
#endif
