// SPDX-License-Identifier: Apache-2.0
// Preloaded into otptool by the tests of the lot CSV's final pass, to make
// the kernel's copies from file to file refuse, cut short or fail as other
// file systems, a full disk or a failing one would:
//   TAVIK_TEST_COPY_FILE_RANGE=ERROR  copy_file_range fails with ERROR
//   TAVIK_TEST_SENDFILE=ERROR         sendfile fails with ERROR
//     (ERROR one of EXDEV EINVAL ENOSYS EOPNOTSUPP EBADF ENOSPC EIO)
//   TAVIK_TEST_COPY_AT_MOST=N         each copy that goes through copies at
//                                     most N bytes
//   TAVIK_TEST_COPY_FAIL_AFTER=K      the first K calls go through, the
//                                     failures above come after them
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <unistd.h>

static int error_named(const char* name) {
    static const struct {
        const char* name;
        int error;
    } errors[] = {{"EXDEV", EXDEV}, {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}, {"EOPNOTSUPP", EOPNOTSUPP},
                  {"EBADF", EBADF}, {"ENOSPC", ENOSPC}, {"EIO", EIO}};
    for (size_t i = 0; i < sizeof errors / sizeof errors[0]; ++i)
        if (strcmp(errors[i].name, name) == 0) return errors[i].error;
    abort();  // a test asking for an error this library does not know
}

static unsigned long number(const char* variable, unsigned long otherwise) {
    const char* text = getenv(variable);
    return text != NULL && text[0] != '\0' ? strtoul(text, NULL, 10) : otherwise;
}

static unsigned long calls;  // of both, so far

// The error the call fails with, or 0; `size` cut to the most a call copies.
static int fault(const char* variable, size_t* size) {
    const char* error = getenv(variable);
    if (error != NULL && error[0] != '\0' && calls++ >= number("TAVIK_TEST_COPY_FAIL_AFTER", 0))
        return error_named(error);
    const unsigned long most = number("TAVIK_TEST_COPY_AT_MOST", 0);
    if (most > 0 && *size > most) *size = most;
    return 0;
}

ssize_t copy_file_range(int in, loff_t* in_at, int out, loff_t* out_at, size_t size, unsigned flags) {
    ssize_t (*real)(int, loff_t*, int, loff_t*, size_t, unsigned) =
        (ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned))dlsym(RTLD_NEXT, "copy_file_range");
    const int error = fault("TAVIK_TEST_COPY_FILE_RANGE", &size);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return real(in, in_at, out, out_at, size, flags);
}

ssize_t sendfile(int out, int in, off_t* in_at, size_t size) {
    ssize_t (*real)(int, int, off_t*, size_t) = (ssize_t (*)(int, int, off_t*, size_t))dlsym(RTLD_NEXT, "sendfile");
    const int error = fault("TAVIK_TEST_SENDFILE", &size);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return real(out, in, in_at, size);
}
