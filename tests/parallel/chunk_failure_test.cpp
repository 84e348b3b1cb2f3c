// SPDX-License-Identifier: Apache-2.0
// Failures in chunks of several items: a worker that dies holding two
// adjacent chunks, a record cut short after an earlier one of its chunk, a
// job of one chunk on several workers, and a worker that ends badly after
// its last item. Each names exactly the items that were not delivered.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include "pool_fixture.h"

namespace {

using namespace pool_test;
using tavik::parallel::index_range;
using tavik::parallel::pool_failure;
using tavik::parallel::pool_limits;
using tavik::parallel::run;

// The worker's own number, set in each forked worker by `start`.
unsigned this_worker = 0;

// 24 items in chunks of four on two workers. Worker 0 is handed chunks 0
// and 2, worker 1 chunks 1 and 3. Worker 1 stays in its first item, so
// worker 0 goes on alone: after chunk 0 it is given chunk 4, after chunk 2
// chunk 5. It dies in item 16, the first of chunk 4, once the parent has had
// time to hand it chunk 5: it holds chunks 4 and 5, items 16-23.
TEST(adjacent_chunks, a_dead_worker_holding_two_names_them_as_one_range) {
    SKIP_WITHOUT_FORK();
    collected out;
    auto job = job_of(24, [](std::size_t i, std::string& record) {
        if (this_worker == 1) sleep_ms(5000);  // ended by the parent when the run fails
        if (i == 16) {
            sleep_ms(300);
            raise(SIGKILL);
        }
        record = std::to_string(i);
    }, out);
    job.start = [](const tavik::parallel::worker_context& context) { this_worker = context.index; };
    try {
        run(job, on(2, 4));
        ADD_FAILURE() << "the run did not fail";
    } catch (const pool_failure& e) {
        EXPECT_STREQ(e.what(), "a worker was killed by signal 9 (Killed) holding items 16-23");
        EXPECT_EQ(e.held(), (std::vector<index_range>{{16, 23}}));
    }
    // Chunk 0 only: chunk 2 waits behind worker 1's chunk 1.
    EXPECT_EQ(out.order, (std::vector<std::size_t>{0, 1, 2, 3}));
}

// 16 items in chunks of four on two workers: worker 1 holds chunks 1 and 3.
// Its item 4 is small; item 5 is larger than its socket holds, and the
// worker is killed while it sends it, after item 4 went ahead of it in the
// same send. The parent, asleep in delivering item 0, reads none of it until
// the worker is dead.
TEST(cut_record, in_a_chunk_of_several_names_the_item_after_the_complete_ones) {
    SKIP_WITHOUT_FORK();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    collected out;
    auto job = job_cut_while_sending(16, 5, ready, out);
    pool_limits limits = on(2, 4);
    limits.max_record = 32u << 20;
    try {
        run(job, limits);
        ADD_FAILURE() << "the run did not fail";
    } catch (const pool_failure& e) {
        EXPECT_STREQ(e.what(), "a worker was killed by signal 14 (Alarm clock) in the middle of the record of item 5 "
                               "holding items 5-7, 12-15");
        EXPECT_EQ(e.held(), (std::vector<index_range>{{5, 7}, {12, 15}}));
    }
    EXPECT_EQ(out.order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    close(ready[0]);
    close(ready[1]);
}

// Five items in one chunk of eight, four workers asked for: one worker is
// forked. Killed, it has sent nothing (records go at the chunk's end) and
// the failure names the chunk from its start; an item that throws sends the
// records before it first, and the failure names the items from it on.
struct one_chunk_case {
    const char* name;
    int fault;            // 0: none; 1: item 2 kills its worker; 2: item 2 throws
    const char* message;  // "" for a run that completes
    std::vector<index_range> held;
    std::vector<std::size_t> delivered;
};

void PrintTo(const one_chunk_case& c, std::ostream* os) { *os << c.name; }

class one_chunk : public ::testing::TestWithParam<one_chunk_case> {};

TEST_P(one_chunk, on_four_workers_runs_on_one) {
    SKIP_WITHOUT_FORK();
    const one_chunk_case& c = GetParam();
    collected out;
    const auto job = job_of(5, [&c](std::size_t i, std::string& record) {
        if (i == 2 && c.fault == 1) raise(SIGKILL);
        if (i == 2 && c.fault == 2) throw std::runtime_error("no such module");
        record = "r" + std::to_string(i);
    }, out);
    try {
        const auto stats = run(job, on(4, 8));
        EXPECT_STREQ(c.message, "") << "the run completed";
        EXPECT_EQ(stats.workers, 1u);
        EXPECT_EQ(stats.chunk_items, 8u);
        EXPECT_EQ(out.order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(out.joined, "r0|r1|r2|r3|r4|");
        ASSERT_FALSE(out.progress.empty());
        EXPECT_EQ(out.progress.back(), 5u);
    } catch (const pool_failure& e) {
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(e.held(), c.held);
        EXPECT_EQ(out.order, c.delivered);
    }
}

INSTANTIATE_TEST_SUITE_P(
    faults, one_chunk,
    ::testing::Values(one_chunk_case{"completes", 0, "", {}, {}},
                      one_chunk_case{"killed", 1, "a worker was killed by signal 9 (Killed) holding items 0-4",
                                     {{0, 4}}, {}},
                      one_chunk_case{"throws", 2, "item 2: no such module", {{2, 4}}, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every item delivered, then a worker's end is not a clean exit: the run
// fails all the same, naming no items.
struct last_exit_case {
    const char* name;
    int exit_status;  // -1: the worker kills itself instead
    const char* message;
    const char* cause;
};

void PrintTo(const last_exit_case& c, std::ostream* os) { *os << c.name; }

class after_last_item : public ::testing::TestWithParam<last_exit_case> {};

TEST_P(after_last_item, a_worker_that_does_not_exit_0_fails_the_run) {
    SKIP_WITHOUT_FORK();
    const last_exit_case& c = GetParam();
    collected out;
    auto job = job_of(12, [](std::size_t i, std::string& record) { record = std::to_string(i); }, out);
    job.start = [](const tavik::parallel::worker_context& context) { this_worker = context.index; };
    const int status = c.exit_status;
    job.finish = [status] {
        if (this_worker != 1) return;
        if (status < 0) raise(SIGKILL);
        _exit(status);
    };
    try {
        run(job, on(3, 2));
        ADD_FAILURE() << "the run did not fail";
    } catch (const pool_failure& e) {
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(e.cause(), c.cause);
        EXPECT_TRUE(e.held().empty());
    }
    EXPECT_EQ(out.order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

INSTANTIATE_TEST_SUITE_P(
    endings, after_last_item,
    ::testing::Values(last_exit_case{"exits_1", 1, "a worker exited with status 1 after its last item",
                                     "exited with status 1"},
                      last_exit_case{"exits_4", 4, "a worker exited with status 4 after its last item",
                                     "exited with status 4"},
                      last_exit_case{"killed", -1, "a worker was killed by signal 9 (Killed) after its last item",
                                     "was killed by signal 9 (Killed)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
