// SPDX-License-Identifier: Apache-2.0
#include "removal_on_signal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>

#include "parallel/ending_workers.h"

namespace tavik::otptool {

namespace {

// A few slots are enough: the CSV's and the page's temporary files, the
// export directory and its file. They live where a handler can reach them
// without allocating.
struct removal_slot {
    char path[PATH_MAX];
    volatile sig_atomic_t state;  // 0 free, 1 a file, 2 a directory, 3 a directory of files
};
constexpr int kSlots = 8;
removal_slot slots[kSlots];

bool handlers_installed = false;

// Every catchable signal whose default action ends the process.
sigset_t ending_set() {
    static const int kFixed[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                 SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                                 SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS
#ifdef SIGSTKFLT
                                 , SIGSTKFLT
#endif
    };
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kFixed) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}

// Empties the directory open as `fd`, and the directories in it up to
// `depth` levels down, with system calls only (a handler may not allocate):
// what the worker processes' export directories left inside the command's
// when a worker was killed before it could remove its own.
void empty_directory(int fd, int depth) {
    alignas(8) static char buffers[2][4096];
    char* buffer = buffers[depth > 0 ? 1 : 0];
    for (long n; (n = syscall(SYS_getdents64, fd, buffer, sizeof buffers[0])) > 0;) {
        for (long at = 0; at < n;) {
            struct entry {
                uint64_t inode;
                int64_t offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            const auto* e = reinterpret_cast<const entry*>(buffer + at);
            at += e->length;
            if (e->name[0] == '.' && (e->name[1] == '\0' || (e->name[1] == '.' && e->name[2] == '\0'))) continue;
            if (e->type == DT_DIR && depth > 0) {
                const int sub = openat(fd, e->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    empty_directory(sub, depth - 1);
                    close(sub);
                }
                unlinkat(fd, e->name, AT_REMOVEDIR);
            } else {
                unlinkat(fd, e->name, 0);
            }
        }
    }
}

// Removes the plain files of a directory and then the directory, with calls
// a handler may make (getdents64 through syscall, nothing allocated).
void remove_tree(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        alignas(8) char buffer[8192];
        for (;;) {
            const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                // struct linux_dirent64: inode, offset, record length, type, name.
                unsigned short length;
                std::memcpy(&length, buffer + at + 16, sizeof length);
                const char* name = buffer + at + 19;
                at += length;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) unlinkat(fd, name, 0);
            }
        }
        close(fd);
    }
    rmdir(path);
}

void remove_registered() {
    for (const sig_atomic_t kind : {1, 3, 2})
        for (removal_slot& slot : slots) {
            if (slot.state != kind) continue;
            if (kind == 1) {
                unlink(slot.path);
            } else if (kind == 3) {
                remove_tree(slot.path);
            } else if (rmdir(slot.path) != 0 && errno == ENOTEMPTY) {
                const int fd = open(slot.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    empty_directory(fd, 1);
                    close(fd);
                }
                rmdir(slot.path);
            }
            slot.state = 0;
        }
}

// Runs with every ending signal held. Removes what is registered, then ends
// the tool by this signal at once: its default action back, raised, and
// unblocked alone, so that no other pending signal runs first.
void on_ending_signal(int signal) {
    const int saved = errno;
    parallel::end_workers_from_signal();  // first: no worker still writes
    remove_registered();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    errno = saved;  // not reached for a signal that ends the process
}

// Takes over the signals that still have their default action; ignored
// ones and ones with another handler are left as they are.
void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    const sigset_t ending = ending_set();
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    action.sa_mask = ending;
    action.sa_flags = 0;
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&ending, s) != 1) continue;
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) sigaction(s, &action, nullptr);
    }
}

sigset_t previous_mask;
int hold_depth = 0;

}  // namespace

ending_signals_held::ending_signals_held() {
    const sigset_t ending = ending_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    if (hold_depth++ == 0) previous_mask = before;
}

ending_signals_held::~ending_signals_held() {
    if (--hold_depth == 0) sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

namespace {

int register_removal(const char* path, sig_atomic_t kind) {
    if (std::strlen(path) >= PATH_MAX) return -1;
    install_handlers();
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].state != 0) continue;
        std::strcpy(slots[i].path, path);
        slots[i].state = kind;
        return i;
    }
    return -1;
}

}  // namespace

int remove_on_ending_signal(const char* path, bool directory) { return register_removal(path, directory ? 2 : 1); }

int remove_tree_on_ending_signal(const char* path) { return register_removal(path, 3); }

void forget_removal(int handle) {
    if (handle >= 0 && handle < kSlots) slots[handle].state = 0;
}

void handle_ending_signals() { install_handlers(); }

void forget_inherited_removals() {
    for (removal_slot& slot : slots) slot.state = 0;
}

void remove_registered_from_signal() noexcept { remove_registered(); }

}  // namespace tavik::otptool
