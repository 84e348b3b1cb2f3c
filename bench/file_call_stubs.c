/* Written in C: the definitions must match libc's own declarations exactly. */
#define _GNU_SOURCE
#include "file_call_stubs.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define EXPORTED __attribute__((visibility("default")))

enum { kStubDescriptor = 1000 }; /* never a real descriptor of this program */

static int stubbing;
static unsigned long stubbed;

void tavik_bench_stub_file_calls(int on) { stubbing = on; }
unsigned long tavik_bench_stubbed_file_calls(void) { return stubbed; }

EXPORTED int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (stubbing) {
        ++stubbed;
        return kStubDescriptor;
    }
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags, mode);
}

/* Looked up at load time, so that a measured run does no symbol lookup. */
static int (*next_fstat)(int, struct stat*);
__attribute__((constructor)) static void find_next_fstat(void) {
    next_fstat = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
}

/* The export writes only to a regular file, so the stub answers with one.
 * Unstubbed, the call goes to the C library's own fstat: its struct stat is
 * not the kernel's on every target. */
EXPORTED int fstat(int fd, struct stat* st) {
    if (stubbing) {
        ++stubbed;
        *st = (struct stat){.st_mode = S_IFREG | 0644, .st_nlink = 1};
        return 0;
    }
    return next_fstat(fd, st);
}

EXPORTED ssize_t write(int fd, const void* data, size_t size) {
    if (stubbing) {
        ++stubbed;
        return (ssize_t)size;
    }
    return syscall(SYS_write, fd, data, size);
}

EXPORTED int fchmod(int fd, mode_t mode) {
    if (stubbing) {
        ++stubbed;
        return 0;
    }
    return (int)syscall(SYS_fchmod, fd, mode);
}

EXPORTED int close(int fd) {
    if (stubbing) {
        ++stubbed;
        return 0;
    }
    return (int)syscall(SYS_close, fd);
}
