// SPDX-License-Identifier: Apache-2.0
// The pool's results: in list order and the same bytes for any number of
// workers, however uneven the items; bounded buffering; progress.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <unistd.h>

#include "pool_fixture.h"

namespace {

using namespace pool_test;
using tavik::parallel::pool_limits;
using tavik::parallel::run;

// Items whose cost varies: item 3 is slow, every seventh a little slow, so
// that later chunks finish before earlier ones.
void uneven_cost(std::size_t i) {
    if (i == 3) sleep_ms(40);
    if (i % 7 == 0) sleep_ms(2);
}

const char* const kWords[] = {"zero", "", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven"};

struct order_case {
    const char* name;
    unsigned workers;
    std::size_t chunk;  // 0: the pool's choice
};

void PrintTo(const order_case& c, std::ostream* os) { *os << c.name; }

class in_order : public ::testing::TestWithParam<order_case> {};

TEST_P(in_order, results_come_back_in_list_order) {
    if (GetParam().workers > 1) SKIP_WITHOUT_FORK();
    collected out;
    const auto job = job_of(12, [](std::size_t i, std::string& record) {
        uneven_cost(i);
        record = kWords[i];
    }, out);
    const auto stats = run(job, on(GetParam().workers, GetParam().chunk));
    EXPECT_EQ(out.joined, "zero||two|three|four|five|six|seven|eight|nine|ten|eleven|");
    EXPECT_EQ(out.order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    ASSERT_FALSE(out.progress.empty());
    EXPECT_EQ(out.progress.back(), 12u);
    for (std::size_t i = 1; i < out.progress.size(); ++i) EXPECT_LT(out.progress[i - 1], out.progress[i]);
    const unsigned forked = GetParam().workers == 1 ? 0 : GetParam().workers;
    EXPECT_EQ(stats.workers, forked);
}

INSTANTIATE_TEST_SUITE_P(workers, in_order,
                         ::testing::Values(order_case{"one_in_process", 1, 0}, order_case{"two", 2, 0},
                                           order_case{"seven", 7, 0}, order_case{"two_chunks_of_three", 2, 3},
                                           order_case{"seven_chunks_of_one", 7, 1},
                                           order_case{"three_chunks_of_five", 3, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record for item i: its number, then filler of a length that varies from
// nothing to 200 kB (item 13), so that records cross every read boundary.
std::string varied_record(std::size_t i) {
    std::string record = std::to_string(i) + ":";
    const std::size_t filler = i == 13 ? 200'000 : (i * 37) % 300;
    for (std::size_t k = 0; k < filler; ++k) record += static_cast<char>('a' + (i + k) % 26);
    if (i % 11 == 0) record.push_back('\0');  // records are bytes, not text
    return record;
}

TEST(same_bytes, for_any_number_of_workers) {
    SKIP_WITHOUT_FORK();
    constexpr std::size_t kItems = 700;
    std::string expected;
    for (std::size_t i = 0; i < kItems; ++i) expected += varied_record(i) + "|";
    const auto item = [](std::size_t i, std::string& record) {
        if (i % 50 == 7) sleep_ms(3);
        record = varied_record(i);
    };
    for (const pool_limits limits : {on(1), on(2), on(7), on(7, 1), on(4, 256), on(3, 33)}) {
        collected out;
        run(job_of(kItems, item, out), limits);
        EXPECT_EQ(out.joined.size(), expected.size()) << limits.workers << " workers, chunk " << limits.chunk_items;
        EXPECT_TRUE(out.joined == expected) << limits.workers << " workers, chunk " << limits.chunk_items;
        EXPECT_TRUE(is_prefix_order(out.order) && out.order.size() == kItems);
    }
}

TEST(same_bytes, more_workers_than_items) {
    SKIP_WITHOUT_FORK();
    collected out;
    const auto stats = run(job_of(3, [](std::size_t i, std::string& record) { record = kWords[i]; }, out), on(8));
    EXPECT_EQ(out.joined, "zero||two|");
    EXPECT_EQ(stats.workers, 3u);  // one chunk each, no idle process
}

TEST(same_bytes, no_items_runs_nothing) {
    collected out;
    bool started = false;
    auto job = job_of(0, [](std::size_t, std::string&) {}, out);
    job.start = [&started](const tavik::parallel::worker_context&) { started = true; };
    run(job, on(4));
    EXPECT_TRUE(out.order.empty());
    EXPECT_FALSE(started);
}

// While item 0 is slow, the others may run ahead only by the window.
TEST(back_pressure, fast_workers_wait_for_the_window) {
    SKIP_WITHOUT_FORK();
    constexpr std::size_t kItems = 2000;
    collected out;
    std::size_t done_before_first = 0;
    auto job = job_of(kItems, [](std::size_t i, std::string& record) {
        if (i == 0) sleep_ms(300);
        record = std::to_string(i);
    }, out);
    job.progress = [&](std::size_t done) {
        if (out.order.empty()) done_before_first = std::max(done_before_first, done);
    };
    pool_limits limits = on(4, 10);
    limits.window_chunks = 8;
    const auto stats = run(job, limits);
    EXPECT_EQ(out.order.size(), kItems);
    // Chunks 0 to 7 at most were handed out before chunk 0 was delivered.
    EXPECT_LE(done_before_first, 80u);
    EXPECT_GT(done_before_first, 10u);  // the other workers did run ahead
    EXPECT_LE(stats.peak_buffered_items, 79u);
}

TEST(back_pressure, buffered_bytes_stay_near_the_budget) {
    SKIP_WITHOUT_FORK();
    constexpr std::size_t kItems = 200;
    constexpr std::size_t kRecord = 32 * 1024;
    collected out;
    const auto item = [](std::size_t i, std::string& record) {
        if (i == 0) sleep_ms(300);
        record.assign(kRecord, static_cast<char>('A' + i % 26));
    };
    pool_limits limits = on(3, 1);
    limits.window_chunks = kItems;
    limits.buffer_bytes = 256 * 1024;
    const auto stats = run(job_of(kItems, item, out), limits);
    EXPECT_EQ(out.order.size(), kItems);
    // The budget, plus what one read from each worker may bring at once.
    EXPECT_LE(stats.peak_buffered_bytes, 256u * 1024 + 3 * (64 * 1024 + kRecord + 16));
    EXPECT_GE(stats.peak_buffered_bytes, 256u * 1024);

    collected unbounded;
    limits.buffer_bytes = SIZE_MAX;
    const auto free_run = run(job_of(kItems, item, unbounded), limits);
    EXPECT_GT(free_run.peak_buffered_bytes, 1024u * 1024);  // what the budget prevented
    EXPECT_EQ(unbounded.joined, out.joined);
}

TEST(chunk_choice, about_sixteen_a_worker_up_to_256) {
    EXPECT_EQ(tavik::parallel::chosen_chunk(1, 4), 1u);
    EXPECT_EQ(tavik::parallel::chosen_chunk(400, 8), 4u);      // 400 / 128, rounded up
    EXPECT_EQ(tavik::parallel::chosen_chunk(10'000, 6), 105u);  // 10000 / 96, rounded up
    EXPECT_EQ(tavik::parallel::chosen_chunk(1'000'000, 15), 256u);
    EXPECT_EQ(tavik::parallel::chosen_chunk(1000, 1), 63u);
}

TEST(workers, each_starts_and_finishes_once_in_its_own_process) {
    SKIP_WITHOUT_FORK();
    // Each worker's record names its index and process; the parent checks
    // that the process is not its own and that indices stay below the count.
    collected out;
    static unsigned my_index;
    static bool started;
    auto job = job_of(60, [](std::size_t, std::string& record) {
        record = std::to_string(my_index) + "/" + std::to_string(getpid()) + (started ? "" : "!");
    }, out);
    job.start = [](const tavik::parallel::worker_context& context) {
        my_index = context.index;
        started = !context.in_process;
    };
    run(job, on(3, 5));
    std::size_t at = 0;
    while (at < out.joined.size()) {
        const std::size_t bar = out.joined.find('|', at);
        const std::string record = out.joined.substr(at, bar - at);
        at = bar + 1;
        const std::size_t slash = record.find('/');
        EXPECT_LT(std::stoul(record.substr(0, slash)), 3u) << record;
        EXPECT_NE(std::stol(record.substr(slash + 1)), static_cast<long>(getpid())) << record;
        EXPECT_EQ(record.find('!'), std::string::npos) << record;
    }
}

TEST(workers, bad_arguments_refused) {
    collected out;
    EXPECT_THROW(run(job_of(3, [](std::size_t, std::string&) {}, out), on(0)), std::invalid_argument);
    tavik::parallel::pool_job no_item;
    no_item.items = 3;
    no_item.deliver = [](std::size_t, std::string_view) {};
    EXPECT_THROW(run(no_item, on(2)), std::invalid_argument);
}

}  // namespace
