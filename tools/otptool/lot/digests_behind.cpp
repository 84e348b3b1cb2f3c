// SPDX-License-Identifier: Apache-2.0
#include "digests_behind.h"

#include <csignal>
#include <pthread.h>
#include <span>
#include <stdexcept>

namespace tavik::otptool {

// The thread starts with every signal blocked, so that a signal meant for
// the process (an interrupt, the clean-up of temporary files) is taken by
// the caller's thread as before.
digests_behind::digests_behind() {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

digests_behind::~digests_behind() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void digests_behind::add(std::vector<uint8_t>& buffer, std::size_t size) {
    if (held() >= kSlots) throw std::logic_error("digests_behind: every slot is held");
    // The slot after the last added is not among those the thread reads
    // (from the first not made up to the last added).
    const uint64_t added = added_.load(std::memory_order_relaxed);
    images_[added % kSlots].swap(buffer);
    sizes_[added % kSlots] = size;
    added_.store(added + 1, std::memory_order_release);
    // The count waiting grows by one at a time, so it passes through
    // kBatch. Taking the lock first means the thread is either still to
    // look at the counts or already waiting.
    if (added + 1 - made_count_.load(std::memory_order_acquire) == kBatch) {
        { const std::lock_guard lock(mutex_); }
        work_.notify_one();
    }
}

std::array<uint8_t, 32> digests_behind::take() {
    if (held() == 0) throw std::logic_error("digests_behind: no digest held");
    if (made_count_.load(std::memory_order_acquire) <= taken_) {
        std::unique_lock lock(mutex_);
        wanted_ = taken_ + 1;
        work_.notify_one();
        made_.wait(lock, [&] { return made_count_.load(std::memory_order_acquire) > taken_; });
    }
    if (failed_.load(std::memory_order_acquire)) {
        const std::lock_guard lock(mutex_);
        std::rethrow_exception(error_);
    }
    return results_[taken_++ % kSlots];
}

// Every image waiting is digested at each wake, the lock let go meanwhile.
void digests_behind::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [&] {
            const uint64_t made = made_count_.load(std::memory_order_relaxed);
            return stop_ || added_.load(std::memory_order_acquire) - made >= kBatch || wanted_ > made;
        });
        const uint64_t from = made_count_.load(std::memory_order_relaxed), to = added_.load(std::memory_order_acquire);
        if (from == to) {
            if (stop_) return;
            continue;
        }
        lock.unlock();
        std::exception_ptr error;
        for (uint64_t t = from; t < to && !error; ++t) {
            try {
                results_[t % kSlots] = digest_.of(std::span(images_[t % kSlots]).first(sizes_[t % kSlots]));
            } catch (...) {
                error = std::current_exception();
            }
        }
        lock.lock();
        if (error && !error_) {
            error_ = error;
            failed_.store(true, std::memory_order_release);
        }
        made_count_.store(to, std::memory_order_release);
        made_.notify_one();
    }
}

}  // namespace tavik::otptool
