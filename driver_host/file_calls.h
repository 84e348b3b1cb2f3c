// SPDX-License-Identifier: Apache-2.0
// What the driver's file calls did to one file, as the process saw them.
//
// A program that links tavik::driver_file_calls defines open, openat, fstat,
// write and close itself; each forwards to the C library's own (found with
// dlsym(RTLD_NEXT, ...)) and, while a file_call_watch is alive, notes what
// the calls on the watched path and on the descriptor its open returned
// did. The program must export the symbols (ENABLE_EXPORTS) so that the
// driver's calls bind to them. The host watches only around the driver's
// decode operation, so nothing else the program does is taken for the
// driver's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik::host {

struct file_calls_seen {
    bool opened = false;       // an open of the path was called
    int open_result = -1;      // its descriptor, or -1
    int open_error = 0;        // its errno when it failed
    bool fstat_called = false; // fstat on that descriptor
    uint32_t file_mode = 0;    // the st_mode fstat reported
    std::size_t written = 0;   // the bytes the writes on that descriptor reported
    int write_error = 0;       // the errno of a write that failed
    bool closed = false;       // the descriptor was closed
};

// Watches the calls on `path` for its lifetime; one watch at a time.
class file_call_watch {
public:
    explicit file_call_watch(const std::string& path);
    ~file_call_watch();
    file_call_watch(const file_call_watch&) = delete;
    file_call_watch& operator=(const file_call_watch&) = delete;

    // What was seen so far (and stays readable after the watch ends).
    file_calls_seen seen() const;
};

}  // namespace tavik::host
