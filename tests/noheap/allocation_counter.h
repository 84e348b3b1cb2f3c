// SPDX-License-Identifier: Apache-2.0
// malloc, calloc, realloc, free and the plain operator new and delete forms,
// defined and exported by this test executable so that every call in the
// process, the loaded driver's included, passes through here. Calls are
// counted while a counting_window is open and forwarded to the allocator
// that would otherwise have served them.
#pragma once

#include <cstddef>

namespace tavik::test::noheap {

struct allocation_counts {
    std::size_t malloc = 0;
    std::size_t calloc = 0;
    std::size_t realloc = 0;
    std::size_t free = 0;
    std::size_t operator_new = 0;
    std::size_t operator_delete = 0;
    std::size_t total() const { return malloc + calloc + realloc + free + operator_new + operator_delete; }
};

// Counts from construction to destruction; the counts are kept afterwards.
class counting_window {
public:
    counting_window();
    ~counting_window();
    counting_window(const counting_window&) = delete;
    counting_window& operator=(const counting_window&) = delete;
};

// What the last (or the open) window counted.
const allocation_counts& counted();

}  // namespace tavik::test::noheap
