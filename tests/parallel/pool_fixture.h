// What a test's job collects in the parent: the items in the order they
// were delivered, their records joined, the progress counts.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "parallel/worker_pool.h"

namespace pool_test {

struct collected {
    std::vector<std::size_t> order;
    std::string joined;  // each record followed by '|'
    std::vector<std::size_t> progress;
};

inline tavik::parallel::pool_job job_of(std::size_t items, std::function<void(std::size_t, std::string&)> item,
                                        collected& out) {
    tavik::parallel::pool_job job;
    job.items = items;
    job.run_item = std::move(item);
    job.deliver = [&out](std::size_t index, std::string_view record) {
        out.order.push_back(index);
        out.joined.append(record);
        out.joined += '|';
    };
    job.progress = [&out](std::size_t done) { out.progress.push_back(done); };
    return job;
}

inline tavik::parallel::pool_limits on(unsigned workers, std::size_t chunk = 0) {
    tavik::parallel::pool_limits limits;
    limits.workers = workers;
    limits.chunk_items = chunk;
    return limits;
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// True when `order` is 0, 1, ..., n - 1.
inline bool is_prefix_order(const std::vector<std::size_t>& order) {
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] != i) return false;
    return true;
}

}  // namespace pool_test
