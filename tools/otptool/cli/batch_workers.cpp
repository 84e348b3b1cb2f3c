// SPDX-License-Identifier: Apache-2.0
#include "batch_workers.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "input_file.h"

namespace tavik::otptool {

// Supports commands that spread images over workers: it unblocks ending signals while a worker
// runs, lets a test kill a worker at a chosen image, and words a pool failure for the user. The
// first two do nothing for an in-process worker, where they would act on the command's own
// process.
worker_signals_let_through::worker_signals_let_through(const parallel::worker_context& w) : active_(!w.in_process) {
    if (!active_) return;
    sigset_t ending;
    sigemptyset(&ending);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                        SIGVTALRM, SIGPROF})
        sigaddset(&ending, s);
    sigprocmask(SIG_UNBLOCK, &ending, &previous_);
}

worker_signals_let_through::~worker_signals_let_through() {
    // Puts back the whole earlier mask, so a signal that was already unblocked stays so. previous_
    // is filled only when active_ is set.
    if (active_) sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void die_if_asked(const parallel::worker_context& w, std::string_view path) {
    if (w.in_process) return;
    static const char* const at = std::getenv("TAVIK_TEST_KILL_WORKER_AT");
    if (at != nullptr && path == at) std::raise(SIGKILL);
    static const char* const stop_at = std::getenv("TAVIK_TEST_STOP_WORKER_AT");
    if (stop_at != nullptr && path == stop_at) std::raise(SIGSTOP);
}

std::function<void(unsigned, unsigned, const std::string&)> fewer_workers_note(const char* command, bool jobs_given) {
    if (jobs_given) return {};
    return [command](unsigned started, unsigned asked, const std::string& why) {
        const std::string workers = started == 0 ? std::string("this process alone")
                                                 : std::to_string(started) + (started == 1 ? " worker" : " workers");
        std::fprintf(stderr, "otptool: %s: %s instead of %u workers: %s; -j N sets the count\n", command,
                     workers.c_str(), asked, why.c_str());
    };
}

std::string worker_failure_message(const char* command, const parallel::pool_failure& failure,
                                   const std::function<std::string(std::size_t)>& name_of) {
    constexpr std::size_t kNamed = 10;
    std::size_t held = 0;
    std::string names;
    for (const parallel::index_range& r : failure.held()) {
        // held counts the images of earlier ranges, and both range ends are included. With ranges
        // 0-5 and 20-29, six names come from the first and 20 to 23 from the second, followed by
        // "(and 6 more)".
        for (std::size_t i = r.first; i <= r.last && held + (i - r.first) < kNamed; ++i)
            names += (names.empty() ? "" : ", ") + shown_name(name_of(i));
        held += r.last - r.first + 1;
    }
    const std::string images = std::to_string(held) + (held == 1 ? " image: " : " images: ") + names +
                               (held > kNamed ? " (and " + std::to_string(held - kNamed) + " more)" : "");
    const std::string what = failure.what();
    // A worker that cannot load the driver says so as one process would.
    constexpr std::string_view kStarting = "starting a worker: ";
    // The cases are told apart by how the pool's message begins, so these prefixes must match its
    // wording.
    if (what.starts_with(kStarting)) return what.substr(kStarting.size());
    if (what.starts_with("a worker ") && !failure.held().empty())
        return std::string(command) + ": a worker " + failure.cause() + " holding " + images;
    if (what.starts_with("item ") && !failure.held().empty())
        return std::string(command) + ": " + shown_name(name_of(failure.held().front().first)) + ": " + failure.cause();
    return std::string(command) + ": " + what;
}

}  // namespace tavik::otptool
