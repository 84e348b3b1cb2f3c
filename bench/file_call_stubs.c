/* Written in C: the definitions must match libc's own declarations exactly. */
#define _GNU_SOURCE
#include "file_call_stubs.h"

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
