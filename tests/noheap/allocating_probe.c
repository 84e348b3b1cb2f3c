// SPDX-License-Identifier: Apache-2.0
/* A loaded library that allocates through its own imports, as the driver
 * would if it allocated: the counter must see each of these calls. */
#include <stdlib.h>

__attribute__((visibility("default"))) void tavik_probe_allocate_and_free(void) {
    void* p = malloc(16);
    void* q = calloc(2, 8);
    p = realloc(p, 32);
    free(q);
    free(p);
}
