// SPDX-License-Identifier: Apache-2.0
#include "allocation_counter.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>

namespace tavik::test::noheap {

namespace {

// These globals have constant initial values, so they are ready even for allocations made before
// any constructor in the process has run.
bool g_counting = false;
allocation_counts g_counts;

using malloc_fn = void* (*)(std::size_t);
using calloc_fn = void* (*)(std::size_t, std::size_t);
using realloc_fn = void* (*)(void*, std::size_t);
using free_fn = void (*)(void*);

struct next_allocator {
    malloc_fn malloc = nullptr;
    calloc_fn calloc = nullptr;
    realloc_fn realloc = nullptr;
    free_fn free = nullptr;
};
next_allocator g_next;
// True only while resolve() is inside dlsym. Allocations arriving then go to the bootstrap buffer;
// calling resolve() again would recurse without end.
bool g_resolving = false;

// While dlsym looks the allocator up it may itself allocate: those few bytes
// come from here and are never freed.
alignas(std::max_align_t) unsigned char g_bootstrap[4096];
std::size_t g_bootstrap_used = 0;

void* bootstrap_alloc(std::size_t size) {
    // Rounds up to a multiple of the strictest alignment, so the next block starts aligned too:
    // with an alignment of 16, a request for 20 bytes takes 32.
    const std::size_t rounded = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (g_bootstrap_used + rounded > sizeof g_bootstrap) std::abort();
    void* p = g_bootstrap + g_bootstrap_used;
    g_bootstrap_used += rounded;
    return p;  // static storage: already zero
}

// Tells bootstrap blocks from the real allocator's, which must never be handed a pointer it did
// not give out.
bool from_bootstrap(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return b >= g_bootstrap && b < g_bootstrap + sizeof g_bootstrap;
}

// The allocator this executable stands in front of: the C library's, or the
// sanitizer's in sanitized builds.
void resolve() {
    // free is looked up last, so once it is set the other three have been looked up as well.
    if (g_next.free != nullptr) return;
    g_resolving = true;
    // RTLD_NEXT searches the objects after this one. A plain lookup could find the malloc defined
    // below, which would then forward to itself.
    g_next.malloc = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
    g_next.calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
    g_next.realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
    g_next.free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
    g_resolving = false;
    if (g_next.malloc == nullptr || g_next.calloc == nullptr || g_next.realloc == nullptr || g_next.free == nullptr)
        std::abort();
}

// The caller names the counter by member pointer; outside a window the call changes nothing.
void count(std::size_t allocation_counts::*which) {
    if (g_counting) ++(g_counts.*which);
}

// Shared by malloc and the operator new forms, and does no counting itself, so one new adds to
// operator_new and not to malloc as well.
void* allocate(std::size_t size) {
    if (g_resolving) return bootstrap_alloc(size);
    resolve();
    return g_next.malloc(size);
}

// Bootstrap blocks are dropped here, since the buffer only ever grows.
void release(void* p) {
    if (p == nullptr || from_bootstrap(p)) return;
    resolve();
    g_next.free(p);
}

}  // namespace

// Opening a window clears the previous counts. Windows must not nest: an inner one would reset the
// outer one's counts and, on closing, stop its counting.
counting_window::counting_window() {
    g_counts = {};
    g_counting = true;
}

counting_window::~counting_window() { g_counting = false; }

const allocation_counts& counted() { return g_counts; }

}  // namespace tavik::test::noheap

using namespace tavik::test::noheap;

#define TAVIK_EXPORTED extern "C" __attribute__((visibility("default")))

TAVIK_EXPORTED void* malloc(std::size_t size) {
    count(&allocation_counts::malloc);
    return allocate(size);
}

TAVIK_EXPORTED void* calloc(std::size_t n, std::size_t size) {
    count(&allocation_counts::calloc);
    // Bootstrap memory is never reused, so it still holds the zeros that calloc promises.
    if (g_resolving) return bootstrap_alloc(n * size);
    resolve();
    return g_next.calloc(n, size);
}

TAVIK_EXPORTED void* realloc(void* p, std::size_t size) {
    count(&allocation_counts::realloc);
    if (from_bootstrap(p)) std::abort();  // the lookup's few bytes are never grown
    resolve();
    return g_next.realloc(p, size);
}

TAVIK_EXPORTED void free(void* p) {
    // Counts the call, not the release: free(NULL) adds one although release() then does nothing.
    count(&allocation_counts::free);
    release(p);
}

#undef TAVIK_EXPORTED

void* operator new(std::size_t size) {
    count(&allocation_counts::operator_new);
    // allocate() reports failure as null, which the throwing forms must turn into an exception;
    // the nothrow forms below return it as it is.
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    count(&allocation_counts::operator_new);
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    count(&allocation_counts::operator_new);
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    count(&allocation_counts::operator_new);
    return allocate(size);
}
// Each delete form ends in release(), matching allocate() in the new forms, so memory goes back to
// the allocator it came from.
void operator delete(void* p) noexcept {
    count(&allocation_counts::operator_delete);
    release(p);
}
void operator delete[](void* p) noexcept {
    count(&allocation_counts::operator_delete);
    release(p);
}
// The size is ignored because the underlying free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept {
    count(&allocation_counts::operator_delete);
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    count(&allocation_counts::operator_delete);
    release(p);
}
// The language calls this form when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    count(&allocation_counts::operator_delete);
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    count(&allocation_counts::operator_delete);
    release(p);
}
