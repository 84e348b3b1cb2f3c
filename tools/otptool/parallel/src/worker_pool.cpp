// SPDX-License-Identifier: Apache-2.0
// The parent's side of a run: fork the workers, hand out chunks, read the
// records, deliver them in list order, and stop everything on a failure.
#include "parallel/worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "in_process.h"
#include "live_workers.h"
#include "wire.h"
#include "worker_process.h"

namespace tavik::parallel {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
constexpr std::size_t kLargestChunk = 256;
constexpr std::size_t kChunksPerWorker = 16;
// Chunks a worker holds at once: the one it works on and the next, so that
// it never waits for the parent between two chunks.
constexpr std::size_t kHeldChunks = 2;

// Completes a sentence that begins with "a worker", for example "was killed by signal 9 (Killed)"
// or "exited with status 3".
std::string describe_status(int status) {
    if (WIFSIGNALED(status)) {
        const int s = WTERMSIG(status);
        const char* name = strsignal(s);
        return "was killed by signal " + std::to_string(s) + (name != nullptr ? std::string(" (") + name + ")" : "");
    }
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended with wait status " + std::to_string(status);
}

std::string describe_ranges(const std::vector<index_range>& ranges) {
    if (ranges.empty()) return "no items";
    std::string text = ranges.size() == 1 && ranges[0].first == ranges[0].last ? "item " : "items ";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(ranges[i].first);
        if (ranges[i].last != ranges[i].first) text += "-" + std::to_string(ranges[i].last);
    }
    return text;
}

pool_failure system_failure(const std::string& what, int error) {
    const std::string cause = what + ": " + std::strerror(error);
    return pool_failure(cause, {}, cause);
}

using steady = std::chrono::steady_clock;

struct worker {
    pid_t pid = -1;
    int fd = -1;
    steady::time_point heard;   // when it last sent anything, or was started
    std::vector<char> in;       // bytes read and not yet taken as frames
    std::size_t in_start = 0;   // where the first frame not taken begins
    std::deque<std::size_t> held;  // chunk numbers, the one being worked on first
    std::size_t front_received = 0;  // records received of held.front()
    bool stop_sent = false;
    bool ended = false;   // its end of the socket closed
    bool reaped = false;
};

// The records of one chunk that came before all earlier items were delivered.
struct chunk_slot {
    std::string data;
    // Records "ab", "" and "xyz" give ends 2, 2, 5, so an empty record keeps its own entry.
    std::vector<std::size_t> ends;  // end of each record in data
    std::size_t received = 0;
    std::size_t delivered = 0;
};

class parent_run {
public:
    // The chunk count rounds up: 1000 items in chunks of 16 make 63 chunks. With window_chunks 0
    // and 4 workers the window is 16 chunks, or fewer when the run has fewer.
    parent_run(const pool_job& job, const pool_limits& limits, unsigned workers, std::size_t chunk)
        : job_(job), limits_(limits), chunk_(chunk), chunks_((job.items + chunk - 1) / chunk),
          window_(std::min<std::size_t>(limits.window_chunks != 0 ? limits.window_chunks : 4 * workers, chunks_)), slots_(window_),
          workers_(workers) {
        stats_.workers = workers;
        stats_.chunk_items = chunk;
    }

    ~parent_run() {
        // Every way out (a failure, an exception from deliver) stops the
        // workers that are left and reaps them; their own handlers clean up.
        detail::end_all_workers();
        for (worker& w : workers_)
            if (w.fd >= 0) close(w.fd);
    }

    // The run; nothing when no worker could be started and the job allows
    // the run to go on in process.
    std::optional<pool_stats> run(unsigned asked, const std::string& fewer_because) {
        const std::size_t started = fork_workers();
        if (started < asked || !fewer_because.empty())
            job_.fewer_workers(static_cast<unsigned>(started), asked,
                               stopped_because_.empty() ? fewer_because : stopped_because_);
        if (started == 0) return std::nullopt;
        hand_out();
        while (!all_ended()) {
            wait_and_read();
            deliver_in_order();
            hand_out();
        }
        for (worker& w : workers_) {
            if (w.reaped) continue;
            const int status = detail::reap_worker(w.pid);
            w.reaped = true;
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == detail::kWorkerDone))
                throw pool_failure("a worker " + describe_status(status) + " after its last item", {},
                                   describe_status(status));
        }
        return stats_;
    }

private:
    std::size_t chunk_first(std::size_t c) const { return c * chunk_; }
    // The last chunk may be short: 1000 items in chunks of 16 leave 8 for chunk 62, which starts
    // at 992. c must be below chunks_, or the subtraction wraps.
    std::size_t chunk_size(std::size_t c) const { return std::min(chunk_, job_.items - chunk_first(c)); }

    // Forks the workers; the count started, which is fewer than asked for
    // only when the job allows it and a limit refused the rest.
    std::size_t fork_workers() {
        std::fflush(stdout);
        std::fflush(stderr);
        sigset_t all, mask;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &mask);
        for (unsigned i = 0; i < workers_.size(); ++i) {
            int pair[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
                const int error = errno;
                if (may_stop_at(error)) return stop_forking(i, mask, "cannot make a worker's socket", error);
                sigprocmask(SIG_SETMASK, &mask, nullptr);
                throw system_failure("cannot make a worker's socket", error);
            }
            const pid_t pid = fork();
            if (pid < 0) {
                const int error = errno;
                close(pair[0]);
                close(pair[1]);
                if (may_stop_at(error)) return stop_forking(i, mask, "cannot start a worker", error);
                sigprocmask(SIG_SETMASK, &mask, nullptr);
                throw system_failure("cannot start a worker", error);
            }
            if (pid == 0) {
                close(pair[0]);
                for (unsigned j = 0; j < i; ++j) close(workers_[j].fd);
                detail::run_worker(pair[1], job_, limits_, i, mask);
            }
            close(pair[1]);
            workers_[i].pid = pid;
            workers_[i].fd = pair[0];
            workers_[i].heard = steady::now();
            detail::note_worker(pid);
        }
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        return workers_.size();
    }

    // A limit on processes or descriptors, which fewer workers get round.
    bool may_stop_at(int error) const {
        return job_.fewer_workers && (error == EAGAIN || error == ENOMEM || error == EMFILE || error == ENFILE);
    }

    std::size_t stop_forking(unsigned started, const sigset_t& mask, const char* what, int error) {
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        stopped_because_ = std::string(what) + ": " + std::strerror(error);
        workers_.resize(started);
        stats_.workers = started;
        return started;
    }

    bool all_ended() const {
        return std::all_of(workers_.begin(), workers_.end(), [](const worker& w) { return w.ended; });
    }

    // Chunks go to the workers that hold fewer than two, first to those that
    // hold none, as long as they lie within the window; a worker with nothing
    // left to do is told to finish.
    void hand_out() {
        for (std::size_t wanted = 0; wanted < kHeldChunks; ++wanted) {
            for (worker& w : workers_) {
                if (w.ended || w.stop_sent || w.held.size() != wanted) continue;
                if (next_assigned_ < chunks_ && next_assigned_ < next_delivered_ + window_) {
                    const wire::command command{.first = chunk_first(next_assigned_),
                                                .count = chunk_size(next_assigned_)};
                    if (w.held.empty()) w.heard = steady::now();  // idle until now: no silence to count
                    w.held.push_back(next_assigned_++);
                    // A worker that is gone shows as its socket's end.
                    wire::send_all(w.fd, &command, sizeof command);
                } else if (next_assigned_ == chunks_ && w.held.empty()) {
                    const wire::command stop{};
                    w.stop_sent = true;
                    wire::send_all(w.fd, &stop, sizeof stop);
                }
            }
        }
    }

    // A worker is read while the parent keeps less than the buffer's worth
    // of early records, and always when it holds the next item to deliver.
    bool may_read(const worker& w) const {
        if (buffered_bytes_ < limits_.buffer_bytes) return true;
        // Without this exception a full buffer would stall the run: it empties when the next item
        // arrives, and the worker holding that item would not be read.
        return !w.held.empty() && w.held.front() == next_delivered_;
    }

    void wait_and_read() {
        std::vector<pollfd> fds;
        std::vector<worker*> polled;
        for (worker& w : workers_) {
            if (w.ended) continue;
            fds.push_back(pollfd{.fd = w.fd, .events = static_cast<short>(may_read(w) ? POLLIN : 0), .revents = 0});
            polled.push_back(&w);
        }
        int ready;
        while ((ready = poll(fds.data(), fds.size(), poll_timeout())) < 0) {
            if (errno != EINTR) throw system_failure("cannot wait for the workers", errno);
        }
        if (ready == 0) check_silence();
        const std::size_t before = received_;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents != 0) read_from(*polled[i]);
        if (received_ != before && job_.progress) job_.progress(received_);
    }

    // The worker holding the next item to deliver, which everything waits
    // for; null when that item is not handed out yet.
    worker* next_holder() {
        for (worker& w : workers_)
            if (!w.ended && !w.held.empty() && w.held.front() == next_delivered_) return &w;
        return nullptr;
    }

    // Time is counted from the later of its last message and the moment its
    // item became the next one due: a worker that was rightly waiting for the
    // parent to read it is not blamed for that wait.
    steady::time_point silence_deadline(const worker& w) const {
        return std::max(w.heard, next_due_since_) + std::chrono::milliseconds(limits_.silence_limit_ms);
    }

    // Milliseconds poll may wait: until the holder of the next item passes
    // the silence limit, or for ever (-1).
    int poll_timeout() {
        const worker* w = limits_.silence_limit_ms != 0 ? next_holder() : nullptr;
        if (w == nullptr) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(silence_deadline(*w) - steady::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }

    // Nothing came before the deadline: the worker that holds the next item
    // is stopped or hung, and the run fails as it would for a dead one.
    void check_silence() {
        worker* w = limits_.silence_limit_ms != 0 ? next_holder() : nullptr;
        if (w == nullptr || steady::now() < silence_deadline(*w)) return;
        std::string what = "(process " + std::to_string(w->pid) + ")";
        int status = 0;
        if (waitpid(w->pid, &status, WNOHANG | WUNTRACED) == w->pid && WIFSTOPPED(status)) {
            const char* name = strsignal(WSTOPSIG(status));
            what += " was stopped by signal " + std::to_string(WSTOPSIG(status)) +
                    (name != nullptr ? std::string(" (") + name + ")" : "") + " and";
        }
        const unsigned ms = limits_.silence_limit_ms;
        what += " sent nothing for " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
        fail_dead(*w, what);
    }

    void read_from(worker& w) {
        const std::size_t old = w.in.size();
        w.in.resize(old + kReadSize);
        ssize_t n;
        do n = read(w.fd, w.in.data() + old, kReadSize);
        while (n < 0 && errno == EINTR);
        w.in.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n > 0) {
            w.heard = steady::now();
            take_frames(w);
            return;
        }
        w.ended = true;
        end_of(w);
    }

    // The items a worker was given and has not completed.
    std::vector<index_range> held_items(const worker& w) const {
        std::vector<index_range> ranges;
        for (std::size_t k = 0; k < w.held.size(); ++k) {
            const std::size_t c = w.held[k];
            // With chunks of 16, chunks 3 and 4 held and 5 records received, the first range
            // starts at 48 + 5 = 53 and merges with 64-79 into 53-79.
            const std::size_t first = chunk_first(c) + (k == 0 ? w.front_received : 0);
            const std::size_t last = chunk_first(c) + chunk_size(c) - 1;
            if (first > last) continue;
            if (!ranges.empty() && ranges.back().last + 1 == first)
                ranges.back().last = last;
            else
                ranges.push_back({first, last});
        }
        return ranges;
    }

    [[noreturn]] void fail_dead(worker& w, const std::string& what_happened) {
        const std::vector<index_range> held = held_items(w);
        throw pool_failure("a worker " + what_happened + " holding " + describe_ranges(held), held, what_happened);
    }

    // The worker's socket closed: it ended. Fine after it was told to
    // finish with nothing held; otherwise the run fails.
    void end_of(worker& w) {
        // take_frames has already taken the complete frames, so bytes left here are the start of
        // one that was cut off.
        const bool cut = w.in.size() > w.in_start;
        if (w.stop_sent && w.held.empty() && !cut) return;  // reaped and checked at the end
        const int status = detail::reap_worker(w.pid);
        w.reaped = true;
        std::string what_happened = describe_status(status);
        if (cut) {
            const std::size_t item = chunk_first(w.held.front()) + w.front_received;
            what_happened += " in the middle of the record of item " + std::to_string(item);
        }
        fail_dead(w, what_happened);
    }

    [[noreturn]] void fail_protocol(worker& w, const std::string& what) {
        fail_dead(w, "sent " + what);
    }

    // Takes the complete frames from the buffer; a read may end inside a header or a payload, and
    // that part stays for the next call. A record's header is checked before its payload is
    // complete, so a wrong kind, length or item fails the run without waiting for more bytes.
    void take_frames(worker& w) {
        while (w.in.size() - w.in_start >= sizeof(wire::frame_header)) {
            wire::frame_header header;
            std::memcpy(&header, w.in.data() + w.in_start, sizeof header);
            const std::size_t available = w.in.size() - w.in_start - sizeof header;
            // This comes before the record checks because a worker can also fail in finish, when
            // it holds no items. For a failed item, the held ranges include that item, as
            // front_received counts just the records before it.
            if (header.kind == static_cast<uint32_t>(wire::frame_kind::failure)) {
                if (available < header.length) break;
                const std::string cause(w.in.data() + w.in_start + sizeof header, header.length);
                w.in_start = w.in.size();
                if (header.item == wire::kNoItem) throw pool_failure(cause, held_items(w), cause);
                throw detail::item_failure(static_cast<std::size_t>(header.item), cause, held_items(w));
            }
            if (header.kind != static_cast<uint32_t>(wire::frame_kind::record))
                fail_protocol(w, "a frame of unknown kind " + std::to_string(header.kind));
            if (header.length > limits_.max_record)
                fail_protocol(w, "a record of " + std::to_string(header.length) + " bytes, above the limit");
            if (w.held.empty()) fail_protocol(w, "a record while it held no items");
            const std::size_t c = w.held.front();
            const std::size_t expected = chunk_first(c) + w.front_received;
            if (header.item != expected)
                fail_protocol(w, "the record of item " + std::to_string(header.item) + " where item " +
                                     std::to_string(expected) + " was due");
            if (available < header.length) break;
            take_record(c, std::string_view(w.in.data() + w.in_start + sizeof header, header.length));
            w.in_start += sizeof header + header.length;
            ++received_;
            if (++w.front_received == chunk_size(c)) {
                w.held.pop_front();
                w.front_received = 0;
            }
        }
        if (w.in_start == w.in.size()) {
            w.in.clear();
            w.in_start = 0;
        } else if (w.in_start >= kReadSize) {
            // Moving the remainder on every call would copy a long partial record repeatedly;
            // waiting until 64 KiB have been taken limits that.
            w.in.erase(w.in.begin(), w.in.begin() + static_cast<std::ptrdiff_t>(w.in_start));
            w.in_start = 0;
        }
    }

    // A record goes straight to the caller when every item before it has
    // been delivered; otherwise it waits in its chunk's slot.
    void take_record(std::size_t c, std::string_view record) {
        chunk_slot& slot = slots_[c % window_];
        // Equal counts mean that no earlier record of this chunk waits in its slot. If a chunk
        // becomes the next one while some of its records are kept, later ones are kept too until
        // deliver_in_order has passed on the earlier ones.
        if (c == next_delivered_ && slot.delivered == slot.received) {
            job_.deliver(chunk_first(c) + slot.delivered, record);
            ++slot.received;
            ++slot.delivered;
            if (slot.delivered == chunk_size(c)) close_chunk();
            return;
        }
        slot.data.append(record);
        slot.ends.push_back(slot.data.size());
        ++slot.received;
        buffered_bytes_ += record.size();
        ++buffered_items_;
        stats_.peak_buffered_bytes = std::max(stats_.peak_buffered_bytes, buffered_bytes_);
        stats_.peak_buffered_items = std::max(stats_.peak_buffered_items, buffered_items_);
    }

    void close_chunk() {
        chunk_slot& slot = slots_[next_delivered_ % window_];
        buffered_bytes_ -= slot.data.size();
        slot = chunk_slot{};
        ++next_delivered_;
        next_due_since_ = steady::now();
    }

    // One finished chunk can release several. If chunk 4 is done, 5 is wholly kept and 6 partly,
    // this delivers 5, then the kept part of 6, and returns with 6 as the next chunk.
    void deliver_in_order() {
        while (next_delivered_ < chunks_) {
            chunk_slot& slot = slots_[next_delivered_ % window_];
            while (slot.delivered < slot.ends.size()) {
                // Indexing ends by delivered works because kept records begin at the chunk's first
                // item: once a record has gone straight to the caller, the rest of its chunk does
                // too.
                const std::size_t begin = slot.delivered == 0 ? 0 : slot.ends[slot.delivered - 1];
                const std::string_view record(slot.data.data() + begin, slot.ends[slot.delivered] - begin);
                job_.deliver(chunk_first(next_delivered_) + slot.delivered, record);
                ++slot.delivered;
                --buffered_items_;
            }
            if (slot.delivered < chunk_size(next_delivered_)) {
                // Records that follow arrive straight; what was kept is done with.
                buffered_bytes_ -= slot.data.size();
                slot.data.clear();
                slot.ends.clear();
                slot.received = slot.delivered;
                return;
            }
            close_chunk();
        }
    }

    const pool_job& job_;
    const pool_limits& limits_;
    const std::size_t chunk_;
    const std::size_t chunks_;
    const std::size_t window_;
    std::vector<chunk_slot> slots_;
    std::vector<worker> workers_;
    std::size_t next_assigned_ = 0;   // the first chunk not yet handed out
    std::size_t next_delivered_ = 0;  // the first chunk not yet wholly delivered
    std::size_t received_ = 0;
    std::size_t buffered_bytes_ = 0;
    std::size_t buffered_items_ = 0;
    steady::time_point next_due_since_ = steady::now();  // when the next chunk to deliver became the next
    std::string stopped_because_;  // why fewer workers were started than asked for
    pool_stats stats_;
};

// The descriptors open now: /proc's list of them, or a look at each number
// below the limit (up to 65536) where /proc is not there.
rlim_t open_descriptors(rlim_t limit) {
    if (DIR* d = opendir("/proc/self/fd")) {
        rlim_t open = 0;
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++open;
        closedir(d);
        return open > 0 ? open - 1 : 0;  // less the listing's own
    }
    rlim_t open = 0;
    for (rlim_t fd = 0; fd < std::min<rlim_t>(limit, 1u << 16); ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) >= 0) ++open;
    return open;
}

// Worker sockets that the open-file limit leaves room for, beside the
// descriptors open now and a few kept for the caller's own outputs.
unsigned descriptor_room() {
    constexpr rlim_t kSpare = 8;
    struct rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT_MAX;
    const rlim_t open = open_descriptors(limit.rlim_cur);
    // Each worker keeps one socket end open in the parent, and the other
    // one for a moment while it is forked.
    const rlim_t free = limit.rlim_cur > open ? limit.rlim_cur - open : 0;
    return free > kSpare + 1 ? static_cast<unsigned>(std::min<rlim_t>(free - kSpare - 1, UINT_MAX)) : 0;
}

bool run_active = false;

}  // namespace

// Aims at about 16 chunks per worker, rounded up: 1000 items for 4 workers give 1063 / 64 = 16.
// 100000 items would give 1563 and are cut to 256, while 0 items give 1.
std::size_t chosen_chunk(std::size_t items, unsigned workers) {
    if (workers == 0) workers = 1;
    const std::size_t per_worker = kChunksPerWorker * workers;
    const std::size_t chunk = (items + per_worker - 1) / per_worker;
    return std::clamp<std::size_t>(chunk, 1, kLargestChunk);
}

pool_stats run(const pool_job& job, const pool_limits& limits) {
    if (limits.workers == 0) throw std::invalid_argument("a worker pool needs at least one worker");
    if (!job.run_item || !job.deliver) throw std::invalid_argument("a worker pool needs run_item and deliver");
    if (limits.max_record > UINT32_MAX) throw std::invalid_argument("a worker pool's record limit is above 4 GiB");
    if (run_active) throw std::logic_error("one worker pool run at a time");
    if (job.items == 0) return pool_stats{};
    const std::size_t chunk = limits.chunk_items != 0 ? limits.chunk_items : chosen_chunk(job.items, limits.workers);
    const std::size_t chunks = (job.items + chunk - 1) / chunk;
    const unsigned asked = static_cast<unsigned>(std::min<std::size_t>({limits.workers, chunks, detail::kMostWorkers}));
    unsigned workers = asked;
    std::string fewer_because;
    if (job.fewer_workers && workers > 1) {
        const unsigned room = descriptor_room();
        if (room < workers) {
            workers = room;
            fewer_because = "the open-file limit (RLIMIT_NOFILE) leaves room for " + std::to_string(room) +
                            (room == 1 ? " worker" : " workers");
        }
    }
    struct active {
        active() { run_active = true; }
        ~active() { run_active = false; }
    } guard;
    if (workers <= 1 && limits.workers == 1) return detail::run_in_process(job, limits);
    if (workers == 0) {
        job.fewer_workers(0, asked, fewer_because);
        return detail::run_in_process(job, limits);
    }
    {
        parent_run run(job, limits, workers, chunk);
        if (std::optional<pool_stats> stats = run.run(asked, fewer_because)) return *stats;
    }
    return detail::run_in_process(job, limits);
}

}  // namespace tavik::parallel
