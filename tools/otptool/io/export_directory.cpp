// SPDX-License-Identifier: Apache-2.0
#include "export_directory.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <limits.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "format/host_contract.h"
#include "input_error.h"
#include "parallel/ending_workers.h"

namespace tavik::otptool {

namespace {

// The temporary directory and its one file, kept where a signal handler can
// reach them without allocating.
char temporary_dir[PATH_MAX];
char temporary_file[PATH_MAX];
volatile sig_atomic_t temporary_exists = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void remove_temporary() {
    if (temporary_exists == 0) return;
    temporary_exists = 0;
    unlink(temporary_file);
    rmdir(temporary_dir);
}

// Removes the directory, then lets the signal end the tool as it would have:
// the handler is reset on entry (SA_RESETHAND) and the signal raised again is
// delivered with the default action once the handler returns.
void on_ending_signal(int signal) {
    const int saved = errno;
    parallel::end_workers_from_signal();  // first: no worker still writes
    remove_temporary();
    raise(signal);
    errno = saved;
}

void remove_on_ending_signals() {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    for (int s : kEndingSignals) sigaction(s, &action, nullptr);
}

void restore_default_actions() {
    for (int s : kEndingSignals) {
        if (s == SIGPIPE) {
            signal(s, SIG_DFL);
            continue;
        }
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler == on_ending_signal) signal(s, SIG_DFL);
    }
}

// The directory a user names must take a new file, as the driver's export
// needs: tried with a file made and removed at once.
void check_takes_a_file(const std::string& dir) {
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) throw file_error(dir, "not a directory (--export-dir)");
    std::string probe = (std::filesystem::path(dir) / ".otptool-probe-XXXXXX").string();
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        throw file_error(dir, std::string("cannot create a file in this directory (--export-dir): ") + std::strerror(errno));
    close(fd);
    unlink(probe.c_str());
}

// A directory on a memory file system, if it exists and takes a directory.
bool usable_memory_directory(const char* dir) {
    struct statfs fs{};
    constexpr decltype(fs.f_type) kTmpfs = 0x01021994;  // TMPFS_MAGIC
    return dir != nullptr && dir[0] == '/' && statfs(dir, &fs) == 0 && fs.f_type == kTmpfs &&
           access(dir, W_OK | X_OK) == 0;
}

}  // namespace

std::string scratch_base() {
    // A TMPDIR that is set is where the user wants temporary files.
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] != '\0')
        return std::filesystem::temp_directory_path().string();
    if (usable_memory_directory("/dev/shm")) return "/dev/shm";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); usable_memory_directory(runtime)) return runtime;
    return std::filesystem::temp_directory_path().string();
}

void remove_export_directory_from_signal() noexcept { remove_temporary(); }

export_directory::export_directory(const std::string& given, const std::string& inside) {
    if (given.empty()) {
        std::string pattern = (std::filesystem::path(inside.empty() ? scratch_base() : inside) / "otptool-XXXXXX").string();
        if (pattern.size() + 1 + sizeof otp::kExportFileName > sizeof temporary_file)
            throw file_error(pattern, "temporary directory name too long");
        // Handlers first, so that no signal finds the directory made and not yet known.
        sigset_t ending, previous;
        sigemptyset(&ending);
        for (int s : kEndingSignals) sigaddset(&ending, s);
        sigprocmask(SIG_BLOCK, &ending, &previous);
        const bool made = mkdtemp(pattern.data()) != nullptr;
        const int error = errno;
        if (made) {
            std::strcpy(temporary_dir, pattern.c_str());
            std::strcpy(temporary_file, (pattern + "/" + otp::kExportFileName).c_str());
            temporary_exists = 1;
            remove_on_ending_signals();
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (!made) throw file_error(pattern, std::string("cannot create the export directory: ") + std::strerror(error));
        path_ = pattern;
        temporary_ = true;
    } else {
        check_takes_a_file(given);
        path_ = given;
    }
    if (!path_.ends_with('/')) path_ += '/';
    setenv("TAVIK_EXPORT_DIR", path_.c_str(), 1);
}

export_directory::~export_directory() {
    unsetenv("TAVIK_EXPORT_DIR");
    if (!temporary_) return;
    remove_temporary();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);  // anything else the driver left there
    restore_default_actions();
}

}  // namespace tavik::otptool
