// SPDX-License-Identifier: Apache-2.0
// What check and lot share to run a batch on the worker pool: each worker's
// own export directory, the records' few field kinds, and the error that
// names the images a failed worker held.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "export_directory.h"
#include "parent_descriptors.h"
#include "removal_on_signal.h"
#include "parallel/worker_pool.h"

namespace tavik::otptool {

// The export of a worker process: in memory, as the command's (each
// worker's driver host holds its own file), or in the directory the user
// gave, which each worker checks again in the pool's `start`. A run in one
// process keeps the command's.
class worker_exports {
public:
    worker_exports(const export_directory& command, const std::string& given) : command_(command), given_(given) {
        handle_ending_signals();  // the workers are stopped on a signal even with nothing to remove
    }
    void start(const parallel::worker_context& w) {
        if (w.in_process) return;
        forget_inherited_removals();
        close_parent_descriptors();
        if (!command_.in_memory()) directory_ = std::make_unique<export_directory>(given_);
    }
    void finish() { directory_.reset(); }
    export_target target() const { return directory_ ? directory_->target() : command_.target(); }
    static void on_signal() { remove_registered_from_signal(); }

private:
    const export_directory& command_;
    std::string given_;
    std::unique_ptr<export_directory> directory_;
};

// In a worker's `start`, once its directory is made and registered: the
// signals that end a worker let through while the driver loads (a slow load
// would otherwise hold a signal back past the parent's grace and get the
// worker killed with its directory left), so that the pool's handler removes
// the directory at once. Does nothing in process.
class worker_signals_let_through {
public:
    explicit worker_signals_let_through(const parallel::worker_context& w);
    ~worker_signals_let_through();
    worker_signals_let_through(const worker_signals_let_through&) = delete;
    worker_signals_let_through& operator=(const worker_signals_let_through&) = delete;

private:
    bool active_;
    sigset_t previous_;
};

// A worker that stops dead on the image named by TAVIK_TEST_KILL_WORKER_AT,
// as a crashed or killed worker would, or stops (SIGSTOP) on the one named by
// TAVIK_TEST_STOP_WORKER_AT, as a worker someone stopped would: the tests'
// way to check that such a run fails whole. Does nothing in process.
void die_if_asked(const parallel::worker_context& w, std::string_view path);

// For the pool's fewer_workers: with the default -j, a process or
// open-file limit that allows fewer workers is said on standard error
// ("otptool: lot: 3 workers instead of 15 workers: cannot start a worker:
// Resource temporarily unavailable; -j N sets the count") and the run goes
// on with them. Empty when -j was given: its count is kept or the run fails.
std::function<void(unsigned, unsigned, const std::string&)> fewer_workers_note(const char* command, bool jobs_given);

// "check: a worker was killed by signal 9 (Killed) holding 12 images: a.bin,
// b.bin, ... (and 2 more)"; for an item that threw, its message with the
// image named; for a worker that could not start (the driver not loaded),
// the message as one process gives it.
std::string worker_failure_message(const char* command, const parallel::pool_failure& failure,
                                   const std::function<std::string(std::size_t)>& name_of);

// The fields of a record: a length-prefixed text, and plain bytes.
inline void put_text(std::string& record, std::string_view text) {
    const auto size = static_cast<uint32_t>(text.size());
    record.append(reinterpret_cast<const char*>(&size), sizeof size);
    record.append(text);
}
// A text made in place at the record's end by `make(record)`, its length
// written before it once it is made.
template <typename Make>
void put_made_text(std::string& record, Make&& make) {
    const std::size_t at = record.size();
    record.append(sizeof(uint32_t), '\0');
    make(record);
    const auto size = static_cast<uint32_t>(record.size() - at - sizeof(uint32_t));
    std::memcpy(record.data() + at, &size, sizeof size);
}
inline std::string_view take_text(std::string_view& record) {
    uint32_t size = 0;
    std::memcpy(&size, record.data(), sizeof size);
    const std::string_view text = record.substr(sizeof size, size);
    record.remove_prefix(sizeof size + size);
    return text;
}

}  // namespace tavik::otptool
