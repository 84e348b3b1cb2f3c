// SPDX-License-Identifier: Apache-2.0
// A fault-injecting policy of the driver host's file-call interposer: calls
// on the planned export path, and on the descriptors opened for it, follow
// the plan; every other call goes on as it would without us.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavik::test::faults {

// What one write call on the export file does.
struct write_step {
    int error = 0;                 // fail with this errno, writing nothing
    std::size_t at_most = 0;       // else pass on at most this many bytes; 0: all of them
};

struct export_plan {
    std::string path;              // the export file's path, as the driver builds it
    int open_error = 0;            // fail the open with this errno; 0: a real open
    int fstat_error = 0;           // fail fstat on the opened file with this errno; 0: a real fstat
    std::vector<write_step> writes;  // the first writes, in order; later ones pass through
};

// What the driver did to the export file.
struct export_calls {
    std::vector<std::string> sequence;  // "open", "fstat", "write", ... in the order they came
    std::vector<int> opened;       // descriptors handed out for the export path
    std::size_t open_attempts = 0;
    std::vector<int> open_flags;   // as the driver passed them, one per attempt
    std::vector<unsigned> open_modes;
    std::vector<unsigned> fchmod_modes;
    std::vector<int> closed;
};

// Starts a new plan and forgets earlier calls.
void plan_export(export_plan plan);
// Turns injection off; calls still reach the kernel.
void stop_injecting();
const export_calls& export_calls_seen();

}  // namespace tavik::test::faults
