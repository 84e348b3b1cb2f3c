// SPDX-License-Identifier: Apache-2.0
#include "live_workers.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/wait.h>

#include "parallel/ending_workers.h"

namespace tavik::parallel::detail {

namespace {

// A slot of 0 is free. The fixed array lets a signal handler walk the list without allocating or
// locking.
volatile pid_t live[kMostWorkers];

// The grace a worker has to run its clean-up after SIGTERM, in steps of 5 ms.
constexpr int kGraceSteps = 400;

// nanosleep writes the unslept time back into step, so an interrupted pause resumes instead of
// starting over.
void pause_a_step() {
    struct timespec step {0, 5'000'000};
    while (nanosleep(&step, &step) != 0 && errno == EINTR) {
    }
}

// True when `pid` has ended and is reaped (or was not ours to reap).
bool reaped(pid_t pid, int* status) {
    int ignored = 0;
    // WNOHANG returns 0 while the worker still runs. An error other than EINTR counts as ended, so
    // that callers stop waiting for a pid they cannot reap.
    const pid_t r = waitpid(pid, status != nullptr ? status : &ignored, WNOHANG);
    return r == pid || (r < 0 && errno != EINTR);
}

}  // namespace

void note_worker(pid_t pid) {
    for (volatile pid_t& slot : live)
        if (slot == 0) {
            slot = pid;
            return;
        }
}

void forget_worker(pid_t pid) {
    for (volatile pid_t& slot : live)
        if (slot == pid) slot = 0;
}

void forget_all_workers() {
    for (volatile pid_t& slot : live) slot = 0;
}

// Sends no SIGTERM itself: a worker not already on its way out uses up the whole grace period, 400
// steps of 5 ms, before it is killed. Polling comes before pausing, so one that has ended costs no
// sleep.
int reap_worker(pid_t pid) {
    int status = 0;
    bool done = false;
    for (int step = 0; step < kGraceSteps && !done; ++step) {
        done = reaped(pid, &status);
        if (!done) pause_a_step();
    }
    if (!done) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    forget_worker(pid);
    // Restores the saved mask rather than unblocking everything, so signals the caller had blocked
    // stay blocked.
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return status;
}

void end_all_workers() noexcept {
    const int saved = errno;
    // A stopped worker is woken to take its SIGTERM and clean up.
    for (const volatile pid_t& slot : live)
        if (slot > 0) {
            kill(slot, SIGTERM);
            kill(slot, SIGCONT);
        }
    for (int step = 0; step < kGraceSteps; ++step) {
        bool left = false;
        for (volatile pid_t& slot : live) {
            if (slot <= 0) continue;
            if (reaped(slot, nullptr))
                slot = 0;
            else
                left = true;
        }
        if (!left) break;
        pause_a_step();
    }
    for (volatile pid_t& slot : live) {
        if (slot <= 0) continue;
        kill(slot, SIGKILL);
        int status = 0;
        while (waitpid(slot, &status, 0) < 0 && errno == EINTR) {
        }
        slot = 0;
    }
    errno = saved;
}

}  // namespace tavik::parallel::detail

namespace tavik::parallel {

void end_workers_from_signal() noexcept { detail::end_all_workers(); }

}  // namespace tavik::parallel
