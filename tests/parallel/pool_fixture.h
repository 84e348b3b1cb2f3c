// SPDX-License-Identifier: Apache-2.0
// What a test's job collects in the parent: the items in the order they
// were delivered, their records joined, the progress counts.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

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

// Empty when this machine can fork; otherwise what became of a forked child
// (qemu-arm 7.2 user mode runs none: the child dies of SIGSEGV in the C
// library before it returns from fork).
inline const std::string& fork_trouble() {
    static const std::string trouble = [] {
        const pid_t pid = fork();
        if (pid == 0) _exit(0);
        if (pid < 0) return std::string("fork() fails");
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
        if (WIFSIGNALED(status)) return "a forked child dies of signal " + std::to_string(WTERMSIG(status));
        return "a forked child exits with status " + std::to_string(WEXITSTATUS(status));
    }();
    return trouble;
}

}  // namespace pool_test

// Worker processes need fork(): a test of them is skipped where it does
// not work, with the reason.
#define SKIP_WITHOUT_FORK()                                                                          \
    do {                                                                                             \
        if (!pool_test::fork_trouble().empty())                                                      \
            GTEST_SKIP() << "no worker processes here: " << pool_test::fork_trouble();              \
    } while (false)
