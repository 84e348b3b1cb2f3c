// SPDX-License-Identifier: Apache-2.0
// For the caller's signal handler: the pool's workers stopped and reaped
// before the caller removes its own temporary files.
//
// A tool that removes temporary files on a terminating signal does, in its
// handler:
//
//     void on_ending_signal(int signal) {
//         tavik::parallel::end_workers_from_signal();  // first: no worker still writes
//         remove_temporary_files();                    // then the tool's own
//         raise(signal);                               // and die of the signal (SA_RESETHAND)
//     }
//
// Worker processes never run the parent's handlers: a worker starts with
// the default action for every signal the parent caught (an ignored one
// stays ignored), and then the pool's own handler, which calls the job's
// on_signal.
#pragma once

namespace tavik::parallel {

// Sends SIGTERM to every worker of the current run, waits for them up to two
// seconds (they run their on_signal clean-up), then kills any that is left
// with SIGKILL, and reaps them all. Async-signal-safe; does nothing when no
// run has workers, and nothing in a worker.
void end_workers_from_signal() noexcept;

}  // namespace tavik::parallel
