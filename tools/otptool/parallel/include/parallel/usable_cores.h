// SPDX-License-Identifier: Apache-2.0
// How many cores this process may use: the CPUs of its affinity mask, capped
// by the CPU quota of its control group (cgroup v2 cpu.max, or cgroup v1
// cpu.cfs_quota_us over cpu.cfs_period_us), and never fewer than 1. A quota
// of 1.5 CPUs counts as 2: the pool's workers spend most of their time
// computing, and a half-used core still shortens the run.
#pragma once

#include <optional>
#include <string>

namespace tavik::parallel {

// Where the process's control group is found. The defaults are the
// process's own; a test points them at files of its making.
struct cgroup_files {
    std::string self_cgroup = "/proc/self/cgroup";        // which group, per hierarchy
    std::string self_mountinfo = "/proc/self/mountinfo";  // where each hierarchy is mounted
};

// The CPUs in the affinity mask (sched_getaffinity); the online CPUs when
// the mask cannot be read. At least 1.
unsigned affinity_cores();

// The CPU quota of the process's group and of every ancestor visible in the
// mount, the tightest one, rounded up to whole cores. Nothing when no group
// sets one or the files cannot be read: a quota that cannot be known limits
// nothing. Every file is read up to a fixed size, and one that is larger,
// not a regular file or malformed is ignored.
std::optional<unsigned> cgroup_core_limit(const cgroup_files& files = {});

// min(affinity_cores(), cgroup_core_limit()), at least 1: the default worker
// count for `-j`.
unsigned usable_cores(const cgroup_files& files = {});

}  // namespace tavik::parallel
