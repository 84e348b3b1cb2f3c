// SPDX-License-Identifier: Apache-2.0
// Independent pieces of work on a few threads of this process: each piece
// computes exactly what it would alone, so that what the lot shows does not
// depend on how many threads took part. Used only by the parent, after the
// worker processes have ended.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tavik::otptool {

// Calls work(i) once for every i below `count`, on up to `threads` threads
// (this one among them), and returns when every call has. The first
// exception thrown by a call is thrown again here once all threads have
// stopped; the calls not yet started are then skipped. When no thread can
// be started, this thread does the work alone.
inline void for_each_on_threads(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first;
    std::mutex first_lock;
    auto take = [&] {
        for (std::size_t i; !failed && (i = next++) < count;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(first_lock);
                if (!first) first = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(threads, count);
    helpers.reserve(wanted);  // so that only starting a thread can fail below
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(take);
        } catch (const std::system_error&) {
            break;  // fewer threads: the work is the same
        }
    }
    take();
    for (std::thread& h : helpers) h.join();
    if (first) std::rethrow_exception(first);
}

}  // namespace tavik::otptool
