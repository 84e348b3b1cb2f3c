/*
 * Defines a property_set that ignores both arguments, adds one to a process-wide total that is
 * never reset, and returns 0.
 */
#include "counted_properties.h"

namespace tavik::test::noheap {
std::size_t g_property_writes = 0;
std::size_t property_writes() { return g_property_writes; }
}  // namespace tavik::test::noheap

extern "C" __attribute__((visibility("default"))) int property_set(const char*, const char*) {
    ++tavik::test::noheap::g_property_writes;
    return 0;
}
