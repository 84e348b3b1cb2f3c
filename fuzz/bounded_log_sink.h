// The Android log as a program without liblog provides it: each line is
// formatted, as liblog would format it, into a bounded stack buffer, counted
// and dropped. Nothing is allocated. Linked as an object into the fuzz target
// and the no-heap test, which export it to the library they load.
#pragma once

#include <cstddef>

namespace tavik::fuzz {

// Lines formatted so far in this process.
std::size_t log_lines_formatted();

}  // namespace tavik::fuzz
