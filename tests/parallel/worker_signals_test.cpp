// SPDX-License-Identifier: Apache-2.0
// Signals and clean-up: a worker never runs the parent's handlers, cleans
// its own scratch directory on a terminating signal and at its end, keeps
// an ignored signal ignored; a parent that ends on a signal stops and reaps
// its workers before it removes its own files.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "parallel/ending_workers.h"
#include "pool_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace pool_test;
using tavik::parallel::pool_failure;
using tavik::parallel::run;

// Where the tests' workers make their scratch directories, and each
// worker's own, in static storage for the signal handlers.
char scratch_parent[PATH_MAX];
char worker_scratch[PATH_MAX];
int parent_handler_pipe = -1;  // the test's own handler writes here

void remove_worker_scratch() {
    if (worker_scratch[0] != '\0') rmdir(worker_scratch);
    worker_scratch[0] = '\0';
}

void make_worker_scratch(const tavik::parallel::worker_context&) {
    std::string pattern = std::string(scratch_parent) + "/worker-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make the scratch directory");
    std::strcpy(worker_scratch, pattern.c_str());
}

void parent_handler(int) {
    if (write(parent_handler_pipe, "P", 1) < 0) {
    }
}

class worker_signals : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_FORK();
        std::string pattern = (fs::temp_directory_path() / "pool-signals-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "scratch");
        std::strcpy(scratch_parent, (dir_ / "scratch").c_str());
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::size_t scratch_left() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_ / "scratch"), fs::directory_iterator{}));
    }

    tavik::parallel::pool_job scratch_job(std::size_t items, std::function<void(std::size_t, std::string&)> item,
                                          collected& out) {
        auto job = job_of(items, std::move(item), out);
        job.start = make_worker_scratch;
        job.finish = remove_worker_scratch;
        job.on_signal = remove_worker_scratch;
        return job;
    }

    fs::path dir_;
};

TEST_F(worker_signals, each_worker_removes_its_scratch_at_its_end) {
    collected out;
    const auto job = scratch_job(30, [](std::size_t i, std::string& record) {
        record = std::to_string(i) + (fs::is_directory(worker_scratch) ? "" : "!");
    }, out);
    run(job, on(3, 2));
    EXPECT_EQ(out.joined.find('!'), std::string::npos);  // every item ran with its scratch there
    EXPECT_EQ(out.order.size(), 30u);
    EXPECT_EQ(scratch_left(), 0u);
}

// The test's own SIGTERM handler stands for the tool's temporary-file
// clean-up: a worker that gets SIGTERM must not run it, but its own.
TEST_F(worker_signals, a_worker_runs_its_own_clean_up_not_the_parents) {
    int marks[2];
    ASSERT_EQ(pipe(marks), 0);
    parent_handler_pipe = marks[1];
    struct sigaction mine {}, previous {};
    mine.sa_handler = parent_handler;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &mine, &previous), 0);

    collected out;
    const auto job = scratch_job(40, [](std::size_t i, std::string& record) {
        if (i == 21) raise(SIGTERM);
        sleep_ms(2);
        record = std::to_string(i);
    }, out);
    try {
        run(job, on(3, 4));
        ADD_FAILURE() << "the run did not fail";
    } catch (const pool_failure& e) {
        EXPECT_EQ(e.cause(), "was killed by signal 15 (Terminated)");
        EXPECT_EQ(e.held()[0].first, 20u);
    }
    sigaction(SIGTERM, &previous, nullptr);
    close(marks[1]);
    char byte;
    EXPECT_EQ(read(marks[0], &byte, 1), 0) << "the parent's handler ran in a worker";
    close(marks[0]);
    // The dead worker's scratch, and those of the workers stopped after it.
    EXPECT_EQ(scratch_left(), 0u);
    EXPECT_TRUE(is_prefix_order(out.order));
    EXPECT_LE(out.order.size(), 20u);
}

TEST_F(worker_signals, an_ignored_signal_stays_ignored) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &previous), 0);
    collected out;
    const auto job = scratch_job(20, [](std::size_t i, std::string& record) {
        if (i == 5) raise(SIGHUP);
        record = std::to_string(i);
    }, out);
    EXPECT_NO_THROW(run(job, on(2, 3)));
    sigaction(SIGHUP, &previous, nullptr);
    EXPECT_EQ(out.order.size(), 20u);
    EXPECT_EQ(scratch_left(), 0u);
}

// The tool's handler as the pool's header describes it: the workers first,
// then its own temporary directory, then the signal again.
char tool_temporary[PATH_MAX];

void tool_on_signal(int signal) {
    tavik::parallel::end_workers_from_signal();
    rmdir(tool_temporary);
    raise(signal);
}

TEST_F(worker_signals, a_parent_ending_on_a_signal_reaps_its_workers_first) {
    // Workers orphaned by the tool would come to this process, which can
    // then tell that none was left unreaped.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) GTEST_SKIP() << "cannot become a subreaper: " << std::strerror(errno);
    fs::create_directory(dir_ / "started");
    std::strcpy(tool_temporary, (dir_ / "tool-temporary").c_str());
    ASSERT_EQ(mkdir(tool_temporary, 0700), 0);
    const std::string started = (dir_ / "started").string();

    const pid_t tool = fork();
    if (tool == 0) {
        struct sigaction action {};
        action.sa_handler = tool_on_signal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        collected out;
        auto job = scratch_job(100'000, [](std::size_t i, std::string& record) {
            sleep_ms(20);
            record = std::to_string(i);
        }, out);
        job.start = [started](const tavik::parallel::worker_context& context) {
            make_worker_scratch(context);
            std::ofstream(started + "/" + std::to_string(getpid())) << "";
        };
        try {
            run(job, on(3, 1));
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    // Once the three workers are running, the tool is sent SIGTERM.
    for (int wait = 0; wait < 1000 && std::distance(fs::directory_iterator(dir_ / "started"), fs::directory_iterator{}) < 3; ++wait)
        sleep_ms(10);
    ASSERT_EQ(std::distance(fs::directory_iterator(dir_ / "started"), fs::directory_iterator{}), 3);
    sleep_ms(50);
    kill(tool, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    EXPECT_EQ(scratch_left(), 0u);              // each worker removed its own
    EXPECT_FALSE(fs::exists(tool_temporary));   // and the tool its own, after them
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a worker was left to this process";
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
