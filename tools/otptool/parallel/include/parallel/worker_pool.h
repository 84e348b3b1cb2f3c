// SPDX-License-Identifier: Apache-2.0
// Runs a list of items on worker processes and hands their results back in
// list order.
//
// Each worker is a process forked from the caller. It runs `start` once,
// then `run_item` for each item it is given, which encodes its result into a
// record (bytes of the caller's own layout), then `finish`. The parent reads
// the records and calls `deliver` for item 0, 1, 2, ... in that order, and
// `progress` with the count of items completed so far. With one worker
// there is no fork: the same callbacks run in the caller's own process, one
// item after the other.
//
// A run either delivers every item or fails with pool_failure; a failed run
// delivers nothing past the last item whose predecessors were all complete,
// so that the caller can drop what it built and leave nothing partial.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::parallel {

struct worker_context {
    unsigned index = 0;       // 0 .. workers - 1
    bool in_process = false;  // true: the run has one worker, the caller's own process
};

struct pool_job {
    std::size_t items = 0;

    // In the worker. `start` runs before the first item: load the driver
    // afresh, make the worker's scratch directory. `finish` runs after the
    // last item, also when an item failed: remove what `start` made (when
    // `start` throws, it cleans up after itself; `finish` does not run).
    // In a worker process both run with every signal blocked, so that no
    // signal finds the scratch directory half made or half removed (one
    // that arrives during `start` is taken once it returns). Either may be
    // empty.
    std::function<void(const worker_context&)> start;
    std::function<void(std::size_t index, std::string& record)> run_item;  // `record` comes empty
    std::function<void()> finish;
    // In a worker process, on a signal that ends it (SIGINT, SIGTERM, SIGHUP,
    // SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
    // SIGVTALRM, SIGPROF): called from the signal handler, before the worker
    // dies of that signal. Must be async-signal-safe (unlink, rmdir on paths
    // kept in static storage). Not called in process: there the caller's own
    // handlers apply. May be null.
    void (*on_signal)() = nullptr;

    // In the parent.
    std::function<void(std::size_t index, std::string_view record)> deliver;
    std::function<void(std::size_t done)> progress;  // may be empty
    // When set, the process's limits may give the run fewer workers than
    // asked for: the open-file limit (RLIMIT_NOFILE, a socket a worker),
    // counted before forking, and a fork or socket refused on the way
    // (RLIMIT_NPROC: EAGAIN). The run then goes on with the workers started,
    // in the caller's own process when there are none, and this is called
    // once, before the first item, with the count started (0: in process),
    // the count asked for and the reason. When empty, such a failure fails
    // the run.
    std::function<void(unsigned started, unsigned asked, const std::string& why)> fewer_workers;
};

struct pool_limits {
    unsigned workers = 1;
    // Items handed to a worker at once; 0: chosen_chunk(items, workers).
    std::size_t chunk_items = 0;
    // Chunks handed out beyond the first one not yet delivered; 0: four per
    // worker. A worker that is that far ahead waits for the slowest.
    std::size_t window_chunks = 0;
    // Bytes of records the parent keeps while it waits for an earlier item;
    // past it, it reads only from the worker that holds the next item, and
    // the others wait on their full pipes.
    std::size_t buffer_bytes = 64u << 20;
    // The largest record an item may produce; a larger one fails the run.
    std::size_t max_record = 1u << 20;
    // How long the worker holding the next item to deliver may send nothing
    // before the run fails as for a dead worker (a worker stopped by SIGSTOP,
    // or hung); 0: as long as it takes. Only that worker is timed: the
    // others may wait on their full sockets while it works.
    unsigned silence_limit_ms = 0;
};

struct pool_stats {
    unsigned workers = 0;         // processes forked; 0 when the run stayed in process
    std::size_t chunk_items = 0;  // 0 in process
    std::size_t peak_buffered_items = 0;  // records held out of order at once
    std::size_t peak_buffered_bytes = 0;
};

// Items `first` to `last`, both included.
struct index_range {
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(const index_range&, const index_range&) = default;
};

// A run that could not complete: an item or a worker's start or finish threw,
// a worker died (a signal, a non-zero exit, a record cut short), a worker
// sent what it was not asked for, or a worker could not be started (fork,
// socketpair). what() is one line naming the items:
//   "item 17: <the exception's message>"
//   "a worker was killed by signal 9 (Killed) holding items 32-39, 48-55"
//   "a worker (process 4711) was stopped by signal 19 (Stopped (signal)) and
//    sent nothing for 300 s holding items 8-15" (the worker that held the
//    next item, past the silence limit)
class pool_failure : public std::runtime_error {
public:
    pool_failure(const std::string& message, std::vector<index_range> held, std::string cause)
        : std::runtime_error(message), held_(std::move(held)), cause_(std::move(cause)) {}
    // The items the failing worker had been given and not completed, in
    // order; for a thrown exception, from the item that threw.
    const std::vector<index_range>& held() const { return held_; }
    // What happened, without the items: the exception's message, or
    // "was killed by signal 9 (Killed)", "exited with status 3", ...
    const std::string& cause() const { return cause_; }

private:
    std::vector<index_range> held_;
    std::string cause_;
};

// Runs the job. Exceptions that `deliver` or `progress` throw come out as
// they are, after every worker has been stopped and reaped. One run at a
// time in a process. Throws std::invalid_argument for zero workers or a
// job without run_item or deliver.
pool_stats run(const pool_job& job, const pool_limits& limits);

// The chunk size for `items` on `workers`: about sixteen chunks a worker,
// so that the last ones even out uneven items, and at most 256 items, so
// that a chunk stays a few milliseconds of work; at least 1.
std::size_t chosen_chunk(std::size_t items, unsigned workers);

}  // namespace tavik::parallel
