// SPDX-License-Identifier: Apache-2.0
// A run that fails: an item that kills its worker, ends it, throws, or makes
// a record too large, a record cut short, and a worker silent past the limit. The error names the items the
// worker held, and nothing is delivered past the gap.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <ostream>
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

enum class fault { kill_itself, exit_7, throw_error, oversized_record };

void run_faulty(std::size_t i, std::string& record, fault f) {
    if (i == 13) {
        switch (f) {
        case fault::kill_itself: raise(SIGKILL); break;
        case fault::exit_7: _exit(7);
        case fault::throw_error: throw std::runtime_error("no such module");
        case fault::oversized_record: record.assign(101, 'x'); return;
        }
    }
    if (i % 5 == 1) sleep_ms(1);
    record = std::to_string(i);
}

// Runs 40 items on three workers in chunks of four, item 13 faulty, and
// returns the failure.
pool_failure failure_of(fault f, unsigned workers, collected& out) {
    pool_limits limits = on(workers, 4);
    limits.max_record = 100;
    try {
        run(job_of(40, [f](std::size_t i, std::string& record) { run_faulty(i, record, f); }, out), limits);
    } catch (const pool_failure& e) {
        return e;
    }
    ADD_FAILURE() << "the run did not fail";
    return pool_failure("", {}, "");
}

struct death_case {
    const char* name;
    fault what;
    const char* cause;
};

void PrintTo(const death_case& c, std::ostream* os) { *os << c.name; }

class worker_death : public ::testing::TestWithParam<death_case> {};

TEST_P(worker_death, names_the_items_it_held_and_delivers_nothing_past_them) {
    SKIP_WITHOUT_FORK();
    collected out;
    const pool_failure e = failure_of(GetParam().what, 3, out);
    EXPECT_EQ(e.cause(), GetParam().cause);
    // Item 12 was done but not yet sent: records go at the end of a chunk.
    ASSERT_FALSE(e.held().empty());
    EXPECT_EQ(e.held()[0].first, 12u);
    EXPECT_GE(e.held()[0].last, 15u);
    const std::string message = e.what();
    EXPECT_EQ(message.rfind(std::string("a worker ") + GetParam().cause + " holding items 12-", 0), 0u) << message;
    EXPECT_TRUE(is_prefix_order(out.order));
    EXPECT_LE(out.order.size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(faults, worker_death,
                         ::testing::Values(death_case{"killed", fault::kill_itself, "was killed by signal 9 (Killed)"},
                                           death_case{"exits", fault::exit_7, "exited with status 7"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct item_case {
    const char* name;
    fault what;
    const char* message;
};

void PrintTo(const item_case& c, std::ostream* os) { *os << c.name; }

class item_error : public ::testing::TestWithParam<item_case> {};

// The same error on one worker in process and on three.
TEST_P(item_error, names_the_item_the_same_for_any_number_of_workers) {
    collected alone;
    const pool_failure in_process = failure_of(GetParam().what, 1, alone);
    EXPECT_STREQ(in_process.what(), GetParam().message);
    EXPECT_EQ(alone.order.size(), 13u);  // items 0 to 12, then the failure
    EXPECT_EQ(in_process.held(), (std::vector<index_range>{{13, 39}}));

    SKIP_WITHOUT_FORK();
    collected out;
    const pool_failure forked = failure_of(GetParam().what, 3, out);
    EXPECT_STREQ(forked.what(), GetParam().message);
    ASSERT_FALSE(forked.held().empty());
    EXPECT_EQ(forked.held()[0].first, 13u);  // item 12 went before the failure
    EXPECT_TRUE(is_prefix_order(out.order));
    EXPECT_LE(out.order.size(), 13u);
}

INSTANTIATE_TEST_SUITE_P(faults, item_error,
                         ::testing::Values(item_case{"throws", fault::throw_error, "item 13: no such module"},
                                           item_case{"oversized", fault::oversized_record,
                                                     "item 13: a record of 101 bytes, above the limit of 100"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(worker_start, failure_is_the_runs_error) {
    for (unsigned workers : {1u, 3u}) {
        if (workers > 1) SKIP_WITHOUT_FORK();
        collected out;
        auto job = job_of(10, [](std::size_t i, std::string& record) { record = std::to_string(i); }, out);
        job.start = [](const tavik::parallel::worker_context&) { throw std::runtime_error("cannot load the driver"); };
        try {
            run(job, on(workers));
            ADD_FAILURE() << "the run did not fail";
        } catch (const pool_failure& e) {
            EXPECT_STREQ(e.what(), "starting a worker: cannot load the driver") << workers;
        }
        EXPECT_TRUE(out.order.empty());
    }
}

TEST(deliver, an_exception_comes_out_as_it_is) {
    collected out;
    auto job = job_of(100, [](std::size_t i, std::string& record) { record = std::to_string(i); }, out);
    job.deliver = [](std::size_t i, std::string_view) {
        if (i == 42) throw std::length_error("disk full");
    };
    EXPECT_THROW(run(job, on(1)), std::length_error);
    SKIP_WITHOUT_FORK();
    EXPECT_THROW(run(job, on(4, 3)), std::length_error);
}

// The worker holding the next item sends nothing past the silence limit:
// stopped, or hung in an item. The run fails naming it and its items; a
// worker as slow but within the limit is waited for.
struct silence_case {
    const char* name;
    int item_13_ms;     // how long item 13 takes; -1: its worker stops itself (SIGSTOP)
    const char* cause;  // after "(process N) "; empty: the run completes
};

void PrintTo(const silence_case& c, std::ostream* os) { *os << c.name; }

class silence : public ::testing::TestWithParam<silence_case> {};

TEST_P(silence, beyond_the_limit_fails_the_run) {
    SKIP_WITHOUT_FORK();
    const int ms = GetParam().item_13_ms;
    collected out;
    pool_limits limits = on(3, 4);
    limits.silence_limit_ms = 300;
    const auto job = job_of(40, [ms](std::size_t i, std::string& record) {
        if (i == 13 && ms < 0) raise(SIGSTOP);
        if (i == 13 && ms > 0) sleep_ms(ms);
        record = std::to_string(i);
    }, out);
    const std::string expected = GetParam().cause;
    try {
        run(job, limits);
        EXPECT_EQ(expected, "") << "the run completed";
        EXPECT_EQ(out.order.size(), 40u);
    } catch (const pool_failure& e) {
        ASSERT_NE(expected, "") << e.what();
        const std::string cause = e.cause();
        EXPECT_EQ(cause.rfind("(process ", 0), 0u) << cause;
        EXPECT_EQ(cause.substr(cause.find(')') + 2), expected);
        ASSERT_FALSE(e.held().empty());
        EXPECT_EQ(e.held()[0].first, 12u);  // item 12 done, not yet sent: records go at a chunk's end
        EXPECT_TRUE(is_prefix_order(out.order));
        EXPECT_LE(out.order.size(), 12u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    workers, silence,
    ::testing::Values(silence_case{"stopped", -1, "was stopped by signal 19 (Stopped (signal)) and sent nothing for 300 ms"},
                      silence_case{"hung", 5000, "sent nothing for 300 ms"},
                      silence_case{"slow_within_the_limit", 150, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker killed while it sends a record larger than its socket holds: the
// parent has part of the record, and says so.
TEST(cut_record, names_the_item_it_was_sending) {
    SKIP_WITHOUT_FORK();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    collected out;
    auto job = job_cut_while_sending(4, 1, ready, out);
    pool_limits limits = on(2, 1);
    limits.max_record = 32u << 20;
    try {
        run(job, limits);
        ADD_FAILURE() << "the run did not fail";
    } catch (const pool_failure& e) {
        EXPECT_EQ(e.cause(), "was killed by signal 14 (Alarm clock) in the middle of the record of item 1");
        ASSERT_FALSE(e.held().empty());
        EXPECT_EQ(e.held()[0].first, 1u);
    }
    EXPECT_EQ(out.order, (std::vector<std::size_t>{0}));
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
