// SPDX-License-Identifier: Apache-2.0
// Independent pieces of work on a few threads of this process: each piece
// computes exactly what it would alone, so that what the lot shows does not
// depend on how many threads took part. Used only by the parent, after the
// worker processes have ended.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

// What pieces of work running side by side may hold at once (memory, in
// whatever unit the caller counts): a piece takes its share before it
// starts and gives it back when it ends, waiting until enough is free. A
// share larger than the whole takes the whole, and so runs alone.
class shared_budget {
public:
    explicit shared_budget(std::size_t whole) : whole_(whole), free_(whole) {}

    class share {
    public:
        share(shared_budget& b, std::size_t units) : budget_(b), units_(std::min(units, b.whole_)) {
            std::unique_lock<std::mutex> hold(budget_.lock_);
            budget_.freed_.wait(hold, [&] { return budget_.free_ >= units_; });
            budget_.free_ -= units_;
        }
        ~share() {
            {
                const std::lock_guard<std::mutex> hold(budget_.lock_);
                budget_.free_ += units_;
            }
            budget_.freed_.notify_all();
        }
        share(const share&) = delete;
        share& operator=(const share&) = delete;

    private:
        shared_budget& budget_;
        std::size_t units_;
    };

private:
    const std::size_t whole_;
    std::size_t free_;
    std::mutex lock_;
    std::condition_variable freed_;
};

}  // namespace tavik::otptool
