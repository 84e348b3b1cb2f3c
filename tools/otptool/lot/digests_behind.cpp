// SPDX-License-Identifier: Apache-2.0
#include "digests_behind.h"

#include <csignal>
#include <pthread.h>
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

void digests_behind::add(std::span<const uint8_t> bytes) {
    if (held() >= kSlots) throw std::logic_error("digests_behind: every slot is held");
    // The slot after the last added is not among those the thread reads
    // (from the first not made up to the last added), so it is written
    // without the lock.
    std::vector<uint8_t>& slot = images_[added_ % kSlots];
    slot.assign(bytes.begin(), bytes.end());
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        ++added_;
        wake = added_ - made_count_ == kBatch;
    }
    if (wake) work_.notify_one();
}

std::array<uint8_t, 32> digests_behind::take() {
    if (held() == 0) throw std::logic_error("digests_behind: no digest held");
    std::unique_lock lock(mutex_);
    if (made_count_ <= taken_) {
        wanted_ = taken_ + 1;
        work_.notify_one();
        made_.wait(lock, [&] { return made_count_ > taken_; });
    }
    if (error_) std::rethrow_exception(error_);
    return results_[taken_++ % kSlots];
}

// Every image waiting is digested at each wake, the lock let go meanwhile.
void digests_behind::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [&] { return stop_ || added_ - made_count_ >= kBatch || wanted_ > made_count_; });
        if (added_ == made_count_) {
            if (stop_) return;
            continue;
        }
        const uint64_t from = made_count_, to = added_;
        lock.unlock();
        std::exception_ptr error;
        for (uint64_t t = from; t < to && !error; ++t) {
            try {
                results_[t % kSlots] = digest_.of(images_[t % kSlots]);
            } catch (...) {
                error = std::current_exception();
            }
        }
        lock.lock();
        if (error && !error_) error_ = error;
        made_count_ = to;
        made_.notify_one();
    }
}

}  // namespace tavik::otptool
