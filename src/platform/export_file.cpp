// SPDX-License-Identifier: Apache-2.0
#include "platform/export_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/host_contract.h"

namespace tavik::platform {

namespace {

const char* export_directory() {
#if defined(TAVIK_HOST_EXPORT_DIR)
    if (const char* dir = std::getenv("TAVIK_EXPORT_DIR"); dir != nullptr && dir[0] != '\0') return dir;
#endif
    return otp::kExportDirectory;
}
}  // namespace

bool format_export_path(char (&path)[kExportPathSize]) {
    const int length = std::snprintf(path, sizeof path, "%s%s_%s", export_directory(), otp::kExportNameStem, otp::kExportNameTail);
#if defined(TAVIK_HOST_EXPORT_DIR)
    return length > 0 && static_cast<std::size_t>(length) < sizeof path;
#else
    static_cast<void>(length);  // the device directory always fits
    return true;
#endif
}

int open_export_file(const char* path) {
    // O_NOFOLLOW: a symbolic link planted at the path fails the open instead
    // of sending the blob (and the mode change) to whatever it points at.
    // O_NONBLOCK: a FIFO or device planted there cannot stall the open.
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kExportMode);
    if (fd < 0) return fd;
    // Only a regular file is written; a FIFO, device, socket or directory
    // (a directory fails the open already) is closed untouched.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        static_cast<void>(close(fd));
        return -1;
    }
    return fd;
}

ssize_t write_all(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done == 0 ? -1 : static_cast<ssize_t>(done);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

void set_export_mode(int fd) { static_cast<void>(fchmod(fd, kExportMode)); }

void close_export_file(int fd) { static_cast<void>(close(fd)); }

}  // namespace tavik::platform
