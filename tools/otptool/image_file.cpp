/*
 * Reads images and text files whole and writes files so that a reader of the target sees the old
 * content or the new, not a half-written one. Both readers share read_up_to, which may leave the
 * vector larger than the data, so each cuts the result to the returned count. System call failures
 * on these paths become a file_error naming the path.
 */
#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "input_error.h"
#include "format/otp_layout.h"

namespace tavik::otptool {

namespace {

constexpr std::size_t kLongReadStep = 1 << 16;

class file_descriptor {
public:
    explicit file_descriptor(int fd) : fd_(fd) {}
    ~file_descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over and leaves -1 behind, so the destructor does not close it a second
    // time.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string reason(int error) {
    switch (error) {
    case ENOENT: return "no such file";
    case EISDIR: return "is a directory";
    case EACCES: return "permission denied";
    default: return std::strerror(error);
    }
}

int open_for_reading(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw file_error(path, "cannot open: " + reason(errno));
    return fd;
}

// Reads until the end of the file or until `limit` bytes are in. Returns the count.
std::size_t read_up_to(int fd, const std::string& path, std::vector<uint8_t>& bytes, std::size_t limit) {
    std::size_t total = 0;
    for (;;) {
        const std::size_t room = std::min(bytes.size(), limit);
        // The buffer is full, or still empty as read_text passes it. Either the limit is reached,
        // or it grows by up to 65536 bytes and the loop goes on.
        if (total == room) {
            if (total == limit) return total;
            bytes.resize(std::min(limit, total + kLongReadStep));
            continue;
        }
        const ssize_t n = read(fd, bytes.data() + total, room - total);
        // A signal can interrupt a read before any data arrives; that is no error, and the read is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw file_error(path, "cannot read: " + reason(errno));
        if (n == 0) return total;
        total += static_cast<std::size_t>(n);
    }
}

}  // namespace

void read_image(const std::string& path, bool allow_long, std::vector<uint8_t>& bytes) {
    file_descriptor fd(open_for_reading(path));
    // One byte more than an image tells a longer file from a full one.
    const std::size_t limit = allow_long ? SIZE_MAX : otp::kImageSize + 1;
    if (bytes.size() < otp::kImageSize + 1) bytes.resize(otp::kImageSize + 1);
    const std::size_t size = read_up_to(fd.get(), path, bytes, limit);
    bytes.resize(size);
    if (size > otp::kImageSize && !allow_long) {
        // Reading stopped one byte past an image, so size is not the real length. A regular file
        // can be asked for it; a pipe cannot, and the message says "more bytes".
        struct stat st{};
        const std::string length = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)
                                       ? std::to_string(st.st_size) + " bytes"
                                       : "more bytes";
        throw file_error(path, length + ", longer than the " + std::to_string(otp::kImageSize) +
                                   "-byte OTP image (--allow-long decodes it anyway)");
    }
}

std::string read_text(const std::string& path) {
    file_descriptor fd(open_for_reading(path));
    std::vector<uint8_t> bytes;
    const std::size_t size = read_up_to(fd.get(), path, bytes, SIZE_MAX);
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

void write_atomically(const std::string& path, std::span<const uint8_t> bytes) {
    const std::filesystem::path target(path);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    // The temporary file sits beside the target because rename cannot cross file systems:
    // "out/a.bin" is first written as "out/.a.bin." plus six random characters.
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    file_descriptor fd(mkstemp(temp.data()));
    if (fd.get() < 0) throw file_error(path, "cannot write: " + reason(errno));
    // umask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // mkstemp creates the file for its owner alone; this gives it the mode of an ordinary new
    // file, 0644 under a mask of 022.
    const bool written = done == bytes.size() && fchmod(fd.get(), 0666 & ~mask) == 0;
    // Kept now, because the close below may change errno.
    const int error = errno;
    const bool closed = close(fd.release()) == 0;
    // The tests run left to right, so the target is replaced only after a complete write and a
    // successful close.
    if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
        // Chosen before unlink, which may change errno too.
        const int cause = !written ? error : errno;
        unlink(temp.c_str());
        throw file_error(path, "cannot write: " + reason(cause));
    }
}

std::string short_image_warning(const std::string& path, std::size_t size) {
    if (size >= otp::kImageSize) return "";
    return "warning: " + path + ": " + std::to_string(size) + " bytes, shorter than the " +
           std::to_string(otp::kImageSize) + "-byte OTP image; decoded as the driver decodes a short buffer";
}

}  // namespace tavik::otptool
