// SPDX-License-Identifier: Apache-2.0
// The pids of the current run's workers, where a signal handler can reach
// them without allocating, and the one way they are stopped and reaped.
#pragma once

#include <sys/types.h>

namespace tavik::parallel::detail {

constexpr unsigned kMostWorkers = 1024;

// Called with every signal blocked, so that a handler never sees a worker
// forked and not yet known, or one reaped and still listed.
void note_worker(pid_t pid);
void forget_worker(pid_t pid);
// In a new worker: its siblings are not its to stop.
void forget_all_workers();

// Waits for `pid` up to the grace period (two seconds), kills it with
// SIGKILL when it is still there, and returns its wait status. Forgets it.
int reap_worker(pid_t pid);

// SIGTERM to every known worker, the grace period, SIGKILL to any left, all
// reaped and forgotten. Async-signal-safe.
void end_all_workers() noexcept;

}  // namespace tavik::parallel::detail
