// SPDX-License-Identifier: Apache-2.0
// Preloaded into otptool by the tests of its commits, to make rename(2)
// fail as another process racing with it would make it fail:
//   TAVIK_TEST_RENAME_FAIL=SUFFIX  a rename to a path ending in SUFFIX fails
//                                  with EIO, the others go through;
//   TAVIK_TEST_RENAME_RACE=1       once a rename has moved something aside
//                                  to a name holding ".old.", a plain file
//                                  takes the name it left, as a racing `mv`
//                                  or a new upload would.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int ends_with(const char* text, const char* suffix) {
    const size_t n = strlen(text), m = strlen(suffix);
    return m > 0 && n >= m && strcmp(text + n - m, suffix) == 0;
}

int rename(const char* from, const char* to) {
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const char* fail = getenv("TAVIK_TEST_RENAME_FAIL");
    if (fail != NULL && ends_with(to, fail)) {
        errno = EIO;
        return -1;
    }
    const int result = real(from, to);
    if (result == 0 && getenv("TAVIK_TEST_RENAME_RACE") != NULL && strstr(to, ".old.") != NULL) {
        const int fd = open(from, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    return result;
}
