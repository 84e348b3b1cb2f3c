// SPDX-License-Identifier: Apache-2.0
// read_floor LIST [PROCESSES]: the floor under a batch of dumps. Opens, reads
// and closes every file of LIST (one path a line) as otptool's batches read
// an image (one open, reads into one reused buffer up to 1 MiB, one close),
// and does nothing else. With PROCESSES > 1 the list is cut into that many
// consecutive shares, each read by a forked process of its own, as otptool's
// workers take theirs. Prints the files and bytes read.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Bytes read from paths[first, last).
unsigned long long read_share(const std::vector<std::string>& paths, std::size_t first, std::size_t last) {
    static std::vector<char> buffer(1 << 20);
    unsigned long long bytes = 0;
    for (std::size_t i = first; i < last; ++i) {
        const int fd = open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(paths[i].c_str());
            std::exit(1);
        }
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) bytes += static_cast<unsigned long long>(n);
        close(fd);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: read_floor LIST [PROCESSES]\n");
        return 2;
    }
    std::FILE* list = std::fopen(argv[1], "r");
    if (list == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::string> paths;
    char line[4096 + 2];
    while (std::fgets(line, sizeof line, list) != nullptr) {
        std::string p(line);
        while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
        if (!p.empty()) paths.push_back(std::move(p));
    }
    std::fclose(list);
    const std::size_t processes = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 1;
    if (processes <= 1) {
        std::printf("%zu files, %llu bytes\n", paths.size(), read_share(paths, 0, paths.size()));
        return 0;
    }
    std::fflush(stdout);
    for (std::size_t k = 0; k < processes; ++k) {
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 1;
        }
        if (pid == 0) {
            read_share(paths, paths.size() * k / processes, paths.size() * (k + 1) / processes);
            _exit(0);
        }
    }
    int failed = 0;
    for (int status = 0; wait(&status) > 0;)
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
    std::printf("%zu files in %zu processes\n", paths.size(), processes);
    return failed;
}
