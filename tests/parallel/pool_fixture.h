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
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// A job of `items` whose item `cut` is a record larger than a worker's
// socket holds, cut by an alarm 200 ms into its sending; every other item is
// "small". The worker starts sending only once the parent, given item 0,
// has signalled on `ready` and sleeps in delivering it, so that the parent
// reads nothing of the cut record before the worker dies. Run it with a
// max_record of 32 MiB.
inline tavik::parallel::pool_job job_cut_while_sending(std::size_t items, std::size_t cut, const int (&ready)[2],
                                                       collected& out) {
    const int wait_on = ready[0], signal_on = ready[1];
    tavik::parallel::pool_job job = job_of(items, [cut, wait_on](std::size_t i, std::string& record) {
        if (i != cut) {
            record = "small";
            return;
        }
        char byte;
        if (read(wait_on, &byte, 1) != 1) _exit(50);
        struct itimerval alarm_in {{0, 0}, {0, 200'000}};
        setitimer(ITIMER_REAL, &alarm_in, nullptr);
        record.assign(16u << 20, 'r');
    }, out);
    job.deliver = [signal_on, &out](std::size_t i, std::string_view) {
        out.order.push_back(i);
        if (i != 0) return;
        if (write(signal_on, "x", 1) != 1) ADD_FAILURE() << "cannot signal the worker";
        sleep_ms(1000);
    };
    return job;
}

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
