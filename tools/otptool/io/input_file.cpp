// SPDX-License-Identifier: Apache-2.0
#include "input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "format/otp_layout.h"

namespace tavik::otptool {

namespace {

// Opens, bounds and reads what the user names, turning each failure into a one-line error. An
// input object holds the descriptor: its constructor opens and checks the file, and its read calls
// then pull bytes until the end. Images and descriptions are refused by the length fstat gives,
// then read up to one byte past their limit to catch an input whose length was not known
// beforehand. A list is streamed in chunks through a splitter instead, so its total length needs
// no limit. The 64 KiB step serves both ways of reading.
constexpr std::size_t kReadStep = std::size_t{1} << 16;

std::string reason_for(int error) {
    switch (error) {
    case ENOENT: return "no such file";
    case EACCES: return "permission denied";
    case ENAMETOOLONG: return "name too long";
    default: return std::strerror(error);
    }
}

// The kind of a file that is not a regular one, as the refusal names it.
std::string not_regular(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
    if (S_ISCHR(mode)) return "not a regular file (a character device)";
    if (S_ISBLK(mode)) return "not a regular file (a block device)";
    if (S_ISSOCK(mode)) return "not a regular file (a socket)";
    return "not a regular file";
}

// An open input: standard input, or a file opened without blocking and
// checked to be a regular file before a byte is read.
class input {
public:
    explicit input(const std::string& path, bool follow_links = true) : path_(path), follow_links_(follow_links) {
        if (path == "-") {
            fd_ = STDIN_FILENO;
            owned_ = false;
        } else {
            if (path.find('\0') != std::string::npos)
                throw image_error(input_problem::unreadable, shown_name(path), "cannot open", "name holds a NUL byte");
            // O_NONBLOCK: opening a FIFO with no writer returns at once.
            fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
            if (fd_ < 0) refuse_unopened(errno);
        }
        struct stat st{};
        if (fstat(fd_, &st) != 0) fail_reading(errno);
        regular_ = S_ISREG(st.st_mode);
        size_ = regular_ ? static_cast<std::size_t>(st.st_size) : 0;
        if (owned_ && !regular_) {
            close_owned();
            throw image_error(input_problem::unreadable, shown_name(path_), "", not_regular(st.st_mode));
        }
    }
    ~input() { close_owned(); }
    input(const input&) = delete;
    input& operator=(const input&) = delete;

    // The size fstat gave, for a regular file.
    bool regular() const { return regular_; }
    std::size_t size() const { return size_; }

    // Reads until the end or until `limit` bytes are in, into `bytes`, which
    // grows in steps up to `limit` and no further. Returns the count. A
    // regular file is asked for its size and one byte more at once: a read
    // that stops short at its size is its end, so that a file that did not
    // grow takes one read. One that stops short before it (sysfs gives a page
    // a read) or reaches beyond it reads on to the end.
    std::size_t read_up_to(std::vector<uint8_t>& bytes, std::size_t limit) {
        std::size_t total = 0;
        bytes.resize(std::min(limit, regular_ ? size_ + 1 : kReadStep));
        for (;;) {
            if (total == limit) return total;
            if (total == bytes.size()) bytes.resize(std::min(limit, total + kReadStep));
            const std::size_t asked = bytes.size() - total;
            const ssize_t n = read(fd_, bytes.data() + total, asked);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {  // standard input handed over without blocking
                pollfd wait{.fd = fd_, .events = POLLIN, .revents = 0};
                poll(&wait, 1, -1);
                continue;
            }
            if (n < 0) fail_reading(errno);
            if (n == 0) return total;
            total += static_cast<std::size_t>(n);
            if (regular_ && static_cast<std::size_t>(n) < asked && total == size_) return total;
        }
    }

    // Reads a little into `chunk`; 0 at the end.
    std::size_t read_some(char* chunk, std::size_t size) {
        // Returns after the first read that gives bytes, so a short count is not the end. The size
        // must not be 0, or the result would look like the end.
        for (;;) {
            const ssize_t n = read(fd_, chunk, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd wait{.fd = fd_, .events = POLLIN, .revents = 0};
                poll(&wait, 1, -1);
                continue;
            }
            if (n < 0) fail_reading(errno);
            return static_cast<std::size_t>(n);
        }
    }

private:
    [[noreturn]] void refuse_unopened(int error) const {
        // A socket cannot be opened at all (ENXIO): name it for what it is.
        struct stat st{};
        if (error == ENXIO && stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw image_error(input_problem::unreadable, shown_name(path_), "", not_regular(st.st_mode));
        if (error == ELOOP && !follow_links_ && lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw image_error(input_problem::unreadable, shown_name(path_), "", "a symbolic link, not followed");
        throw image_error(input_problem::unreadable, shown_name(path_), "cannot open", reason_for(error));
    }
    [[noreturn]] void fail_reading(int error) {
        // The constructor calls this as well, where no destructor would follow. The error number
        // came in as an argument, so closing cannot change the reason shown.
        close_owned();
        throw image_error(input_problem::unreadable, shown_name(path_), "cannot read", reason_for(error));
    }
    void close_owned() {
        // Leaves -1 behind, so a second call, such as the destructor's after a failed read, does
        // not close a number that may by then belong to another file.
        if (owned_ && fd_ >= 0) close(std::exchange(fd_, -1));
    }

    std::string path_;
    bool follow_links_ = true;
    int fd_ = -1;
    bool owned_ = true;
    bool regular_ = false;
    std::size_t size_ = 0;
};

std::string bytes_text(std::size_t size) { return std::to_string(size) + " bytes"; }

// Left out of the refusals at the 1 MiB read limit, which holds with --allow-long too.
const std::string kLongHint = "(--allow-long decodes it anyway)";

}  // namespace

// Joins the parts that are not empty: "a.bin", "cannot open" and "no such file" give "a.bin:
// cannot open: no such file", and an empty action drops its colon as well. The reason is also kept
// alone, without the hint.
image_error::image_error(input_problem problem, const std::string& file, const std::string& action,
                         const std::string& reason, const std::string& hint)
    : input_error(file + ": " + (action.empty() ? "" : action + ": ") + reason + (hint.empty() ? "" : " " + hint)),
      problem_(problem),
      reason_(reason) {}

std::size_t read_image(const std::string& path, const image_read& how, std::vector<uint8_t>& bytes) {
    input in(path, how.follow_links);
    const bool allow_long = how.shape != source_shape::image;
    const std::size_t limit = allow_long ? kImageReadLimit : otp::kImageSize;
    const std::string image_bound = "longer than the " + std::to_string(otp::kImageSize) + "-byte image";
    const std::string read_bound = "beyond the 1 MiB read limit";
    // A regular file says its length before it is read.
    if (in.regular() && in.size() > kImageReadLimit)
        throw image_error(input_problem::refused, shown_name(path), "", bytes_text(in.size()) + ", " + read_bound)
            .with_size(in.size());
    if (in.regular() && in.size() > limit)
        throw image_error(input_problem::refused, shown_name(path), "", bytes_text(in.size()) + ", " + image_bound,
                          kLongHint)
            .with_size(in.size());
    // One byte more than the limit tells a longer input from a full one
    // (standard input, files whose size fstat does not know, files that grew).
    const std::size_t size = in.read_up_to(bytes, limit + 1);
    bytes.resize(size);
    if (size <= limit) return how.shape == source_shape::whole_part ? std::min<std::size_t>(size, otp::kImageSize) : size;
    const bool said = in.regular() && in.size() > limit;
    const std::string length = said ? bytes_text(in.size()) : "more than " + bytes_text(limit);
    const std::size_t measured = said ? in.size() : size;
    if (allow_long)
        throw image_error(input_problem::refused, shown_name(path), "", length + ", " + read_bound).with_size(measured);
    throw image_error(input_problem::refused, shown_name(path), "", length + ", " + image_bound, kLongHint)
        .with_size(measured);
}

std::string read_description_text(const std::string& path) {
    input in(path);
    const std::string bound = "beyond the " + std::to_string(kDescriptionReadLimit >> 20) + " MiB limit of a description";
    if (in.regular() && in.size() > kDescriptionReadLimit)
        throw image_error(input_problem::refused, shown_name(path), "", bytes_text(in.size()) + ", " + bound);
    std::vector<uint8_t> bytes;
    const std::size_t size = in.read_up_to(bytes, kDescriptionReadLimit + 1);
    if (size > kDescriptionReadLimit)
        throw image_error(input_problem::refused, shown_name(path), "",
                          "more than " + bytes_text(kDescriptionReadLimit) + ", " + bound);
    // The buffer grows in steps, so just the first `size` bytes are text.
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

void for_each_list_entry(const std::string& path, list_separator separator,
                         const std::function<void(const list_entry&)>& take) {
    input in(path);
    // The splitter keeps an unfinished entry between chunks, so a name cut in two by a read still
    // comes out whole.
    list_splitter entries(separator, take);
    char chunk[kReadStep];
    while (const std::size_t n = in.read_some(chunk, sizeof chunk)) entries.feed(std::string_view(chunk, n));
    // Hands over a last name that has no separator after it.
    entries.finish();
}

std::string listed_path(const list_entry& entry) { return entry.too_long ? entry.path + "..." : entry.path; }

image_error name_too_long(const list_entry& entry) {
    return image_error(input_problem::unreadable, shown_name(listed_path(entry)), "", "name too long");
}

std::vector<list_entry> read_image_list(const std::string& path, list_separator separator) {
    std::vector<list_entry> entries;
    for_each_list_entry(path, separator, [&](const list_entry& e) { entries.push_back(e); });
    return entries;
}

void check_standard_input_once(const std::string& command, const std::vector<std::string>& images,
                               const std::string& files_from, const std::vector<named_input>& others) {
    const auto dashes = static_cast<std::size_t>(std::count(images.begin(), images.end(), "-"));
    std::vector<std::string> readers;
    if (dashes > 0) readers.push_back("an input (-)");
    if (files_from == "-") readers.push_back("the list (--files-from -)");
    const std::size_t batch_readers = readers.size();
    for (const named_input& o : others)
        if (o.path == "-") readers.push_back(o.option + " -");
    if (readers.size() > batch_readers && readers.size() > 1) {
        std::string named;
        for (std::size_t i = 0; i < readers.size(); ++i)
            named += (i == 0 ? "" : i + 1 == readers.size() ? " and " : ", ") + readers[i];
        throw input_error(command + ": standard input can be read once, and " + named +
                          (readers.size() == 2 ? " both" : " all") + " name it");
    }
    if (files_from == "-" && dashes > 0)
        throw input_error(command + ": standard input cannot hold both the list (--files-from -) and an image (-)");
    if (dashes > 1)
        throw input_error(command + ": standard input can be read once, and '-' is given " + std::to_string(dashes) +
                          " times");
}

uint32_t record_byte_count(const std::string& path, std::size_t size) {
    // 4294967295 still fits; 4294967296 would become 0 in the cast below.
    if (size > UINT32_MAX)
        throw image_error(input_problem::refused, shown_name(path), "", bytes_text(size) + ", beyond the record's 32-bit byte count");
    return static_cast<uint32_t>(size);
}

std::string short_image_warning(const std::string& path, std::size_t size) {
    if (size >= otp::kImageSize) return "";
    return "warning: " + shown_name(path) + ": " + std::to_string(size) + " bytes, shorter than the " +
           std::to_string(otp::kImageSize) + "-byte OTP image; decoded as the driver decodes a short buffer";
}

namespace {

// Unicode's format characters that reorder or hide text (bidirectional
// marks, embeddings, overrides and isolates, zero-width characters, the byte
// order mark): a name holding "bidi\u202egnp.bin" would read as another name.
struct code_point_range {
    char32_t first, last;
};
constexpr code_point_range kFormatCharacters[] = {
    {0x061C, 0x061C}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069}, {0xFEFF, 0xFEFF},
};

bool is_format_character(char32_t c) {
    for (const code_point_range& r : kFormatCharacters)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the two- or three-byte UTF-8 sequence at `at`, with its
// length; 0 when there is none (every format character takes two or three bytes).
std::pair<char32_t, std::size_t> sequence_at(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    if ((byte(0) & 0xE0) == 0xC0 && at + 1 < text.size() && is_continuation(byte(1)))
        return {static_cast<char32_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F)), 2};
    if ((byte(0) & 0xF0) == 0xE0 && at + 2 < text.size() && is_continuation(byte(1)) && is_continuation(byte(2)))
        return {static_cast<char32_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F)), 3};
    return {0, 0};
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string shown_name(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size(); ++at) {
        const char c = name[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const auto [code, length] = sequence_at(name, at);
            if (length > 0 && is_format_character(code)) {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
                at += length - 1;
                continue;
            }
        }
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}

}  // namespace tavik::otptool
