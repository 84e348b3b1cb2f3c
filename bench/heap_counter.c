// SPDX-License-Identifier: Apache-2.0
/* Written in C: the definitions must match libc's own declarations exactly. */
#include "heap_counter.h"

#include <errno.h>
#include <stddef.h>

#define EXPORTED __attribute__((visibility("default")))

// These glibc names reach the allocator without dlsym, which may itself allocate and so re enter
// the functions below.
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* p);

static int counting;
static unsigned long counted;

void tavik_bench_count_allocations(int on) { counting = on; }
unsigned long tavik_bench_counted_allocations(void) { return counted; }

// Called before the forward, so it counts requests: a failed allocation counts, and so does a
// realloc that keeps its block in place.
static void note(void) {
    if (counting) ++counted;
}

EXPORTED void* malloc(size_t size) {
    note();
    return __libc_malloc(size);
}

EXPORTED void* calloc(size_t count, size_t size) {
    note();
    return __libc_calloc(count, size);
}

EXPORTED void* realloc(void* p, size_t size) {
    note();
    return __libc_realloc(p, size);
}

EXPORTED void* memalign(size_t alignment, size_t size) {
    note();
    return __libc_memalign(alignment, size);
}

// No note() here or in posix_memalign, because memalign already counts the request and a second
// call would count it twice.
EXPORTED void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

EXPORTED int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    // On failure the error is the return value and *out keeps its old value.
    if (p == NULL) return ENOMEM;
    *out = p;
    return 0;
}

EXPORTED void free(void* p) { __libc_free(p); }
