// SPDX-License-Identifier: Apache-2.0
#include "parallel/usable_cores.h"

#include <algorithm>
#include <sched.h>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "bounded_file.h"

namespace tavik::parallel {

namespace {

// Limits on what is read: a group's quota file holds one short line, the
// group list a line per hierarchy, the mount table a line per mount (a busy
// container host has a few thousand).
constexpr std::size_t kQuotaFileLimit = 4096;
constexpr std::size_t kGroupFileLimit = 64 * 1024;
constexpr std::size_t kMountFileLimit = 1024 * 1024;
// CPUs whose affinity mask is asked for, doubling from the C library's
// default up to this many.
constexpr int kMostCpus = 1 << 16;

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

bool has_token(std::string_view list, std::string_view token) {
    for (std::string_view t : split(list, ','))
        if (t == token) return true;
    return false;
}

// A decimal count of at most 18 digits (no sign, nothing else).
std::optional<unsigned long long> parse_count(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::string_view trim_line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

std::optional<unsigned> cores_of(unsigned long long quota, unsigned long long period) {
    if (quota == 0 || period == 0) return std::nullopt;
    const unsigned long long cores = (quota + period - 1) / period;
    return static_cast<unsigned>(std::min<unsigned long long>(cores, kMostCpus));
}

// cgroup v2: "QUOTA PERIOD", or "max PERIOD" for no quota.
std::optional<unsigned> v2_limit(const std::string& dir) {
    const auto text = read_bounded(dir + "/cpu.max", kQuotaFileLimit);
    if (!text) return std::nullopt;
    const auto words = split(trim_line(*text), ' ');
    if (words.size() != 2 || words[0] == "max") return std::nullopt;
    const auto quota = parse_count(words[0]);
    const auto period = parse_count(words[1]);
    if (!quota || !period) return std::nullopt;
    return cores_of(*quota, *period);
}

// cgroup v1: the quota in microseconds per period, -1 for none.
std::optional<unsigned> v1_limit(const std::string& dir) {
    const auto quota_text = read_bounded(dir + "/cpu.cfs_quota_us", kQuotaFileLimit);
    const auto period_text = read_bounded(dir + "/cpu.cfs_period_us", kQuotaFileLimit);
    if (!quota_text || !period_text) return std::nullopt;
    const auto quota = parse_count(trim_line(*quota_text));
    const auto period = parse_count(trim_line(*period_text));
    if (!quota || !period) return std::nullopt;
    return cores_of(*quota, *period);
}

// Paths in the mount table escape space, tab, newline and backslash as \ooo.
std::string unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

struct mount {
    std::string root;   // the group the mount shows at its top
    std::string point;  // where it is mounted
};

// The mount of the v2 hierarchy (`v1` false) or of the v1 hierarchy that
// holds the cpu controller.
std::optional<mount> find_mount(std::string_view table, bool v1) {
    for (std::string_view line : split(table, '\n')) {
        const auto fields = split(line, ' ');
        // id parent major:minor root point options [optional...] - type source super-options
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash + 3 >= fields.size()) continue;
        const std::string_view type = fields[dash + 1];
        if (!v1 && type != "cgroup2") continue;
        if (v1 && (type != "cgroup" || !has_token(fields[dash + 3], "cpu"))) continue;
        return mount{unescape(fields[3]), unescape(fields[4])};
    }
    return std::nullopt;
}

// The tightest quota on the way from the group's directory up to the top of
// its mount.
std::optional<unsigned> walk_up(const mount& m, std::string_view group, bool v1) {
    std::string relative;
    if (m.root == "/") {
        relative = group;
    } else if (group == m.root) {
        relative = "/";
    } else if (group.starts_with(m.root) && group.size() > m.root.size() && group[m.root.size()] == '/') {
        relative = group.substr(m.root.size());
    } else {
        return std::nullopt;  // the mount does not show this group
    }
    for (std::string_view part : split(relative, '/'))
        if (part == "..") return std::nullopt;
    std::optional<unsigned> tightest;
    while (true) {
        const std::string dir = relative == "/" ? m.point : m.point + relative;
        const auto limit = v1 ? v1_limit(dir) : v2_limit(dir);
        if (limit && (!tightest || *limit < *tightest)) tightest = limit;
        if (relative == "/" || relative.empty()) break;
        const std::size_t slash = relative.rfind('/');
        relative = slash == 0 ? "/" : relative.substr(0, slash);
    }
    return tightest;
}

}  // namespace

unsigned affinity_cores() {
    for (int cpus = CPU_SETSIZE; cpus <= kMostCpus; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? static_cast<unsigned>(count) : 1;
        }
        CPU_FREE(set);
        // EINVAL: the kernel's mask is larger than this one; try a larger one.
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::optional<unsigned> cgroup_core_limit(const cgroup_files& files) {
    const auto groups = read_bounded(files.self_cgroup, kGroupFileLimit);
    if (!groups) return std::nullopt;
    std::optional<std::string> table;  // read once, when a group names a hierarchy
    std::optional<unsigned> tightest;
    for (std::string_view line : split(*groups, '\n')) {
        // hierarchy-id:controllers:path; cgroup v2 is "0::path".
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        if (group.empty() || group[0] != '/') continue;
        const bool v2 = id == "0" && controllers.empty();
        const bool v1 = !v2 && has_token(controllers, "cpu");
        if (!v1 && !v2) continue;
        if (!table) table = read_bounded(files.self_mountinfo, kMountFileLimit);
        if (!table) return std::nullopt;
        const auto m = find_mount(*table, v1);
        if (!m) continue;
        const auto limit = walk_up(*m, group, v1);
        if (limit && (!tightest || *limit < *tightest)) tightest = limit;
    }
    return tightest;
}

unsigned usable_cores(const cgroup_files& files) {
    unsigned cores = affinity_cores();
    if (const auto limit = cgroup_core_limit(files)) cores = std::min(cores, *limit);
    return std::max(cores, 1u);
}

}  // namespace tavik::parallel
