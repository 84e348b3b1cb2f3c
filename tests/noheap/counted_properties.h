// property_set for the no-heap test: counts the writes and allocates nothing.
// The log goes to the bounded log sink of the fuzz target
// (fuzz/bounded_log_sink.h).
#pragma once

#include <cstddef>

namespace tavik::test::noheap {

// Property writes so far in this process.
std::size_t property_writes();

}  // namespace tavik::test::noheap
