// SPDX-License-Identifier: Apache-2.0
/* Written in C: the definitions must match libc's own declarations exactly. */
#define _GNU_SOURCE
#include "file_call_stubs.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#define EXPORTED __attribute__((visibility("default")))

enum { kStubDescriptor = 1000 }; /* never a real descriptor of this program */

static int stubbing;
static unsigned long stubbed;

void tavik_bench_stub_file_calls(int on) { stubbing = on; }
unsigned long tavik_bench_stubbed_file_calls(void) { return stubbed; }

/* The C library's own calls, which an unstubbed call forwards to (never the
 * raw system call: glibc's struct stat is not the kernel's on every target).
 * Looked up at load time, so that a measured run does no symbol lookup. */
static int (*next_open)(const char*, int, ...);
static int (*next_fstat)(int, struct stat*);
static ssize_t (*next_write)(int, const void*, size_t);
static int (*next_fchmod)(int, mode_t);
static int (*next_close)(int);
__attribute__((constructor)) static void find_next_calls(void) {
    next_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    next_fstat = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
    next_write = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    next_fchmod = (int (*)(int, mode_t))dlsym(RTLD_NEXT, "fchmod");
    next_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
}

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
    return next_open(path, flags, mode);
}

/* The export writes only to a regular file, so the stub answers with one. */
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
    return next_write(fd, data, size);
}

EXPORTED int fchmod(int fd, mode_t mode) {
    if (stubbing) {
        ++stubbed;
        return 0;
    }
    return next_fchmod(fd, mode);
}

EXPORTED int close(int fd) {
    if (stubbing) {
        ++stubbed;
        return 0;
    }
    return next_close(fd);
}
