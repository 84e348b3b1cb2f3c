// SPDX-License-Identifier: Apache-2.0
// The cores the pool may use: the affinity mask, capped by a control group's
// CPU quota, read from files a test makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sched.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "parallel/usable_cores.h"
#include "pool_fixture.h"

namespace {

namespace fs = std::filesystem;
using tavik::parallel::cgroup_files;

// Checks how many cores the pool may use, with control group files made up on disk and with real
// CPU masks. Each test gets a temporary directory; files() writes a group list and a mount table
// there that points back into it, and write() puts quota files where that table leads. The
// parameterized cases compare cgroup_core_limit() with an expected count. The mask tests fork, so
// that the narrowed affinity ends with the child and its exit status brings the answer back. What
// files() returns are paths, so quota files may be written or changed after it.
class fake_cgroups : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "cores-XXXXXX").string();
        // mkdtemp() replaces the X's in place, so it needs a writable string, and root_ can take
        // the name only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& relative, const std::string& text) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on file before
        // anything reads it. An existing file is truncated, which lets a test change a quota
        // halfway.
        std::ofstream(path) << text;
    }
    // The process's groups, and the mount table with MOUNTS under the test's root.
    cgroup_files files(const std::string& groups, const std::string& mounts) {
        write("proc/cgroup", groups);
        std::size_t at;
        // Each pass searches from the front again, so the loop ends only if root_ does not itself
        // contain "ROOT".
        std::string text = mounts;
        while ((at = text.find("ROOT")) != std::string::npos) text.replace(at, 4, root_.string());
        write("proc/mountinfo", text);
        return cgroup_files{.self_cgroup = (root_ / "proc/cgroup").string(),
                            .self_mountinfo = (root_ / "proc/mountinfo").string()};
    }

    fs::path root_;
};

// Neither is a control group mount; on their own they must yield no limit, as in v2_no_mount.
const std::string kOtherMounts =
    "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
    "23 1 0:22 / /sys rw,nosuid - sysfs sysfs rw\n";
const std::string kV2Mount = "30 23 0:26 / ROOT/cg2 rw,nosuid,nodev,noexec shared:4 - cgroup2 cgroup2 rw\n";
// Version 1 names its controllers in the last field, and the comma in the mount point must not be
// taken for a separator.
const std::string kV1CpuMount = "31 23 0:27 / ROOT/cpu,cpuacct rw,nosuid master:5 - cgroup cgroup rw,cpu,cpuacct\n";

struct quota_case {
    const char* name;
    std::string groups;
    std::string mounts;
    std::vector<std::pair<std::string, std::string>> quota_files;
    // Empty means that no quota applies, which is not the same as a limit of zero.
    std::optional<unsigned> expected;
};

void PrintTo(const quota_case& c, std::ostream* os) { *os << c.name; }

std::vector<quota_case> quota_cases() {
    // Quota over period is rounded up: 150000 / 100000 gives 2, and 50000 / 100000 gives 1. Where
    // several levels or both versions set a quota, the smallest wins. In the subtree case the
    // mount shows /kubepods/pod1, so that prefix comes off the group and cg2/c1 is read. The
    // escaped mount point holds \040, a space, followed by the 2 of "cg 2". Cases expecting
    // nothing often still have a plausible file in place, so a reader that wrongly used it would
    // be noticed.
    return {
        {"v2_one_and_a_half_cores_is_two", "0::/work.slice/job\n", kOtherMounts + kV2Mount,
         {{"cg2/work.slice/job/cpu.max", "150000 100000\n"}}, 2},
        {"v2_whole_cores", "0::/job\n", kV2Mount, {{"cg2/job/cpu.max", "400000 100000\n"}}, 4},
        {"v2_tighter_ancestor", "0::/work.slice/job\n", kV2Mount,
         {{"cg2/work.slice/job/cpu.max", "max 100000\n"}, {"cg2/work.slice/cpu.max", "100000 100000\n"}}, 1},
        {"v2_tighter_child", "0::/a/b\n", kV2Mount,
         {{"cg2/a/b/cpu.max", "50000 100000\n"}, {"cg2/a/cpu.max", "800000 100000\n"}}, 1},
        {"v2_no_quota", "0::/job\n", kV2Mount, {{"cg2/job/cpu.max", "max 100000\n"}}, std::nullopt},
        {"v2_malformed_quota_ignored", "0::/job\n", kV2Mount, {{"cg2/job/cpu.max", "lots 100000\n"}}, std::nullopt},
        {"v2_zero_period_ignored", "0::/job\n", kV2Mount, {{"cg2/job/cpu.max", "100000 0\n"}}, std::nullopt},
        {"v2_oversized_file_ignored", "0::/job\n", kV2Mount,
         {{"cg2/job/cpu.max", "200000 100000" + std::string(5000, ' ') + "\n"}}, std::nullopt},
        {"v2_mount_of_a_subtree", "0::/kubepods/pod1/c1\n",
         "30 23 0:26 /kubepods/pod1 ROOT/cg2 rw - cgroup2 cgroup2 rw\n", {{"cg2/c1/cpu.max", "250000 100000\n"}}, 3},
        {"v2_mount_not_showing_the_group", "0::/elsewhere/c1\n",
         "30 23 0:26 /kubepods/pod1 ROOT/cg2 rw - cgroup2 cgroup2 rw\n", {{"cg2/cpu.max", "100000 100000\n"}},
         std::nullopt},
        {"v2_escaped_mount_point", "0::/job\n", "30 23 0:26 / ROOT/cg\\0402 rw - cgroup2 cgroup2 rw\n",
         {{"cg 2/job/cpu.max", "300000 100000\n"}}, 3},
        {"v2_no_mount", "0::/job\n", kOtherMounts, {{"cg2/job/cpu.max", "100000 100000\n"}}, std::nullopt},
        {"v1_cpu_quota", "4:memory:/batch\n3:cpu,cpuacct:/batch\n", kOtherMounts + kV1CpuMount,
         {{"cpu,cpuacct/batch/cpu.cfs_quota_us", "400000\n"}, {"cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n"}},
         4},
        {"v1_no_quota", "3:cpu,cpuacct:/batch\n", kV1CpuMount,
         {{"cpu,cpuacct/batch/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"v1_ancestor_quota", "3:cpu,cpuacct:/batch/job\n", kV1CpuMount,
         {{"cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
          {"cpu,cpuacct/batch/cpu.cfs_quota_us", "120000\n"},
          {"cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n"}},
         2},
        {"hybrid_takes_the_tighter", "3:cpu,cpuacct:/batch\n0::/batch\n", kV1CpuMount + kV2Mount,
         {{"cpu,cpuacct/batch/cpu.cfs_quota_us", "300000\n"},
          {"cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n"},
          {"cg2/batch/cpu.max", "200000 100000\n"}},
         2},
        {"group_climbing_out_refused", "0::/../etc\n", kV2Mount, {{"cg2/cpu.max", "100000 100000\n"}},
         std::nullopt},
    };
}

class quota : public fake_cgroups, public ::testing::WithParamInterface<quota_case> {};

TEST_P(quota, read_from_the_groups_files) {
    const quota_case& c = GetParam();
    const cgroup_files f = files(c.groups, c.mounts);
    for (const auto& [path, text] : c.quota_files) write(path, text);
    EXPECT_EQ(tavik::parallel::cgroup_core_limit(f), c.expected);
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(cgroups, quota, ::testing::ValuesIn(quota_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(fake_cgroups, missing_files_limit_nothing) {
    const cgroup_files absent{.self_cgroup = (root_ / "none").string(), .self_mountinfo = (root_ / "none2").string()};
    EXPECT_EQ(tavik::parallel::cgroup_core_limit(absent), std::nullopt);
    EXPECT_EQ(tavik::parallel::usable_cores(absent), tavik::parallel::affinity_cores());
}

// The CPUs this process may run on now, in mask order.
std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // On failure the list stays empty, which the affinity test turns into a failure by requiring
    // at least one CPU.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// usable_cores() in a child whose affinity is the first `count` allowed
// CPUs; the child's exit status carries the answer.
int usable_cores_on(std::size_t count, const cgroup_files& f) {
    // Read before the fork, while the mask is still whole; count must not exceed the size of this
    // list.
    const std::vector<int> cpus = allowed_cpus();
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
        // 200 and 201 mark a failed set-up, well apart from the counts of 1 to 3 expected here.
        // _exit() keeps the child from running the test program's own exit handlers.
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(200);
        if (tavik::parallel::affinity_cores() != count) _exit(201);
        _exit(static_cast<int>(tavik::parallel::usable_cores(f)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which matches no expected count.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(fake_cgroups, affinity_counts_and_quota_caps_it) {
    SKIP_WITHOUT_FORK();
    const std::size_t allowed = allowed_cpus().size();
    ASSERT_GE(allowed, 1u);
    const cgroup_files no_quota = files("0::/job\n", kV2Mount);
    write("cg2/job/cpu.max", "max 100000\n");
    EXPECT_EQ(usable_cores_on(1, no_quota), 1);
    // The one-CPU check comes before this, so it runs even on a small machine.
    if (allowed < 3) GTEST_SKIP() << "only " << allowed << " CPUs allowed; the two- and three-CPU masks need 3";
    EXPECT_EQ(usable_cores_on(2, no_quota), 2);
    EXPECT_EQ(usable_cores_on(3, no_quota), 3);
    // The paths in no_quota now lead to a quota of 2 cores, so the smaller of mask and quota
    // shows: 3 and 2 give 2, 1 and 2 give 1.
    write("cg2/job/cpu.max", "200000 100000\n");
    EXPECT_EQ(usable_cores_on(3, no_quota), 2);  // the quota below the mask
    EXPECT_EQ(usable_cores_on(1, no_quota), 1);  // the mask below the quota
}

// The real count depends on the machine, so only its bounds are checked, and the mask size is
// compared with a separate count.
TEST(usable_cores, of_this_process_within_its_mask) {
    const unsigned cores = tavik::parallel::usable_cores();
    EXPECT_GE(cores, 1u);
    EXPECT_LE(cores, tavik::parallel::affinity_cores());
    EXPECT_EQ(tavik::parallel::affinity_cores(), allowed_cpus().size());
}

}  // namespace
