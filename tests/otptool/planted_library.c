// SPDX-License-Identifier: Apache-2.0
/* A library planted where a careless lookup would find the driver: loading
 * it runs its constructor, which leaves a file where PLANTED_MARKER says. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void planted(void) {
    const char* marker = getenv("PLANTED_MARKER");
    if (marker == NULL) return;
    const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}
