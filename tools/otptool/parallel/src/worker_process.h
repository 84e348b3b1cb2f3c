// SPDX-License-Identifier: Apache-2.0
// The worker's side of a run: what a forked worker does until it ends.
#pragma once

#include <csignal>
#include <exception>
#include <string>

#include "parallel/worker_pool.h"

namespace tavik::parallel::detail {

// Exit statuses of a worker.
constexpr int kWorkerDone = 0;
constexpr int kWorkerFailed = 3;      // after a failure frame
constexpr int kWorkerOrphaned = 4;    // the parent went away

// Runs in the new process, entered with every signal blocked; `mask` is
// the caller's own signal mask, restored once `start` has run. Ends with
// _exit, never returns, so that nothing of the caller's stack (its objects'
// destructors, its temporary files) runs in the worker.
[[noreturn]] void run_worker(int fd, const pool_job& job, const pool_limits& limits, unsigned index,
                             const sigset_t& mask);

// The message of a caught exception.
std::string message_of(std::exception_ptr error);

// The message a record too large for the limit gives.
std::string oversized_record(std::size_t size, std::size_t limit);

}  // namespace tavik::parallel::detail
