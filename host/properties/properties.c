// SPDX-License-Identifier: Apache-2.0
/* Host stand-in for libcutils' system properties: a small in-process table. */
#include "properties.h"

#include <string.h>

#define MAX_PROPERTIES 128
#define MAX_KEY 128

struct property {
    char key[MAX_KEY];
    char value[PROPERTY_VALUE_MAX];
};

static struct property store[MAX_PROPERTIES];
// Entries below this index are in use. None is ever removed, so it only grows and a slot keeps its
// key for the life of the process.
static int count;

static struct property* find(const char* key) {
    for (int i = 0; i < count; ++i)
        if (strcmp(store[i].key, key) == 0) return &store[i];
    return NULL;
}

int property_set(const char* key, const char* value) {
    // The longest key accepted is 127 characters, which leaves room for the terminator in key.
    if (key == NULL || strlen(key) >= MAX_KEY) return -1;
    if (value == NULL) value = "";
    if (strlen(value) >= PROPERTY_VALUE_MAX) return -1;
    struct property* p = find(key);
    if (p == NULL) {
        // Only a new key needs a free slot, so existing properties can still be updated when the
        // table is full.
        if (count == MAX_PROPERTIES) return -1;
        p = &store[count++];
        strcpy(p->key, key);
    }
    strcpy(p->value, value);
    return 0;
}

int property_get(const char* key, char* value, const char* default_value) {
    const struct property* p = key != NULL ? find(key) : NULL;
    const char* found = p != NULL ? p->value : default_value != NULL ? default_value : "";
    size_t n = strlen(found);
    // Only default_value can be this long, since property_set refuses such values; it is cut to 91
    // characters and the return value is the cut length.
    if (n >= PROPERTY_VALUE_MAX) n = PROPERTY_VALUE_MAX - 1;
    memcpy(value, found, n);
    value[n] = '\0';
    return (int)n;
}
