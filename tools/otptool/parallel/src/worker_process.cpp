// SPDX-License-Identifier: Apache-2.0
#include "worker_process.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <unistd.h>

#include "live_workers.h"
#include "wire.h"

namespace tavik::parallel::detail {

namespace {

// Signals whose default action ends the process and that come from outside
// it: the worker cleans up on them. The fault signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP) are left as they are, so that a sanitizer's
// handler still reports a worker's fault.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

// Results are sent in pieces of about this size, and at the end of a chunk.
constexpr std::size_t kSendSize = 64 * 1024;
constexpr std::size_t kMostMessage = 4096;

void (*volatile worker_cleanup)() = nullptr;

void on_ending_signal(int signal) {
    const int saved = errno;
    void (*cleanup)() = worker_cleanup;
    worker_cleanup = nullptr;
    if (cleanup != nullptr) cleanup();
    // The handler was reset on entry (SA_RESETHAND): the signal, blocked
    // while the handler runs, ends the worker by its default action.
    raise(signal);
    errno = saved;
}

bool is_fault_signal(int signal) {
    for (int s : kFaultSignals)
        if (s == signal) return true;
    return false;
}

// The parent's handlers (its temporary-file clean-up among them) are not
// the worker's: each goes back to the default action, an ignored signal
// stays ignored, and the ending signals get the worker's own handler.
void take_over_signals() {
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP || is_fault_signal(s)) continue;
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) != 0) continue;
        const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                             (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        if (handled) signal(s, SIG_DFL);
    }
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    for (int s : kEndingSignals) {
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

void send_failure(int fd, uint64_t item, std::string message) {
    if (message.size() > kMostMessage) message.resize(kMostMessage);
    wire::frame_header header{.length = static_cast<uint32_t>(message.size()),
                              .kind = static_cast<uint32_t>(wire::frame_kind::failure), .item = item};
    if (wire::send_all(fd, &header, sizeof header)) wire::send_all(fd, message.data(), message.size());
}

// Runs `finish` with every signal blocked and ends the worker.
[[noreturn]] void end_worker(int fd, const pool_job& job, int status) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    worker_cleanup = nullptr;
    if (job.finish) {
        try {
            job.finish();
        } catch (...) {
            send_failure(fd, wire::kNoItem, "finishing a worker: " + message_of(std::current_exception()));
            if (status == kWorkerDone) status = kWorkerFailed;
        }
    }
    close(fd);
    _exit(status);
}

}  // namespace

std::string message_of(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

std::string oversized_record(std::size_t size, std::size_t limit) {
    return "a record of " + std::to_string(size) + " bytes, above the limit of " + std::to_string(limit);
}

void run_worker(int fd, const pool_job& job, const pool_limits& limits, unsigned index, const sigset_t& mask) {
    forget_all_workers();
    worker_cleanup = job.on_signal;
    take_over_signals();
    if (job.start) {
        try {
            job.start(worker_context{.index = index, .in_process = false});
        } catch (...) {
            send_failure(fd, wire::kNoItem, "starting a worker: " + message_of(std::current_exception()));
            close(fd);
            _exit(kWorkerFailed);
        }
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);

    std::string record;
    std::string out;
    const auto flush = [&] {
        const bool sent = wire::send_all(fd, out.data(), out.size());
        out.clear();
        return sent;
    };
    while (true) {
        wire::command command;
        if (wire::receive_all(fd, &command, sizeof command) != wire::received::complete)
            end_worker(fd, job, kWorkerOrphaned);
        if (command.count == 0) break;
        for (uint64_t item = command.first; item < command.first + command.count; ++item) {
            record.clear();
            std::optional<std::string> failure;
            try {
                job.run_item(static_cast<std::size_t>(item), record);
                if (record.size() > limits.max_record) failure = oversized_record(record.size(), limits.max_record);
            } catch (...) {
                failure = message_of(std::current_exception());
            }
            if (failure) {
                // The records before it go first: they are complete.
                if (!flush()) end_worker(fd, job, kWorkerOrphaned);
                send_failure(fd, item, *failure);
                end_worker(fd, job, kWorkerFailed);
            }
            const wire::frame_header header{.length = static_cast<uint32_t>(record.size()),
                                            .kind = static_cast<uint32_t>(wire::frame_kind::record), .item = item};
            out.append(reinterpret_cast<const char*>(&header), sizeof header);
            out.append(record);
            if (out.size() >= kSendSize && !flush()) end_worker(fd, job, kWorkerOrphaned);
        }
        if (!flush()) end_worker(fd, job, kWorkerOrphaned);
    }
    end_worker(fd, job, kWorkerDone);
}

}  // namespace tavik::parallel::detail
