// SPDX-License-Identifier: Apache-2.0
// A run on one worker: the caller's own process, no fork.
#pragma once

#include "parallel/worker_pool.h"

namespace tavik::parallel::detail {

pool_stats run_in_process(const pool_job& job, const pool_limits& limits);

// The failure of an item that threw or whose record was too large, named
// as the worker pool names it: "item 17: <cause>".
pool_failure item_failure(std::size_t item, const std::string& cause, std::vector<index_range> held);

}  // namespace tavik::parallel::detail
