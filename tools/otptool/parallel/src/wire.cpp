// SPDX-License-Identifier: Apache-2.0
#include "wire.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace tavik::parallel::wire {

bool send_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // fd must be a socket. With MSG_NOSIGNAL, a closed peer shows up as an error return
        // instead of a SIGPIPE. A short send is continued by the loop.
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

received receive_all(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return received::failed;
        // End of stream gives the same result before the first byte as after 3 of 8, so the caller
        // cannot tell a clean close from a cut one by this value.
        if (n == 0) return received::ended;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return received::complete;
}

}  // namespace tavik::parallel::wire
