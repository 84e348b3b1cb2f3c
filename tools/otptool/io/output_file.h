// SPDX-License-Identifier: Apache-2.0
// What otptool writes: an image, a description or a page to `-o FILE`, and
// results on standard output. Every write is checked; a failed one is an
// input_error (exit status 2), never a quiet success.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tavik::otptool {

// Writes `bytes` to `path`, resolved as an output path (resolve_output):
// - "-", /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N: the open
//   descriptor itself (so pipes and sockets work too);
// - a FIFO or a device, also through a link: opened without blocking and
//   written in place, never replaced (a FIFO nobody reads fails at once);
// - a regular file, also through a link, or a new name: a temporary file
//   beside it, renamed over it, so that it holds its old contents or all of
//   `bytes` (the temporary without a name, O_TMPFILE, until it is linked
//   for the rename, where the file system allows; closed in workers). A link keeps pointing at the file; the file replaced keeps its
//   mode less the set-user-ID and set-group-ID bits, and its owner and group
//   where the process may set them. It is a new file: a hard link to the old
//   one keeps the old contents.
// Throws input_error naming `path`.
void write_output(const std::string& path, std::span<const uint8_t> bytes);
void write_output(const std::string& path, std::string_view text);

// The same rules for a file written piece by piece (a CSV streamed as the
// images are decoded): nothing of a regular file appears at `path` until
// commit(), and an output destroyed before it leaves no file behind. Writes
// are buffered; the first failure is kept and reported by finish() or
// commit().
class output_stream {
public:
    explicit output_stream(const std::string& path);  // throws input_error naming `path`
    ~output_stream();
    output_stream(const output_stream&) = delete;
    output_stream& operator=(const output_stream&) = delete;

    void write(std::span<const uint8_t> bytes);
    void write(std::string_view text);
    // `size` bytes of the file `from` (open for reading) from `offset` on,
    // after what was written before: copied by the kernel (copy_file_range,
    // else sendfile) where it can, else read and written. A file that ends
    // before them is a failure (EIO), kept as a write's.
    void copy_from(int from, off_t offset, std::size_t size);
    // Everything written out: a device, a pipe or standard output has all of
    // it, a file's temporary is complete and closed but not yet in place.
    // Throws input_error naming the output when anything could not be written.
    void finish();
    // finish(), then a file's temporary renamed into place. Throws
    // input_error naming the output.
    void commit();
    // Whether the output is a file that commit() puts into place (rather
    // than a device, a pipe or standard output written as it goes).
    bool replaces_file() const { return !target_.empty(); }
    const std::string& path() const { return path_; }

private:
    void flush();
    std::string path_;
    bool to_stdout_ = false;
    int fd_ = -1;
    bool owned_ = true;  // false: a descriptor the tool was given, left open
    std::string temp_;   // the temporary file's name, until it is renamed over target_
    std::string target_;  // the file renamed over
    int removal_ = -1;    // the temporary file's registration for removal on a signal
    std::vector<uint8_t> buffer_;
    int error_ = 0;
    bool finished_ = false;
    // How copy_from copies now: each call that refuses this output gives way to the next.
    enum class kernel_copy { copy_file_range, sendfile, none } kernel_copy_ = kernel_copy::copy_file_range;
    bool unnamed_ = false;  // the temporary file has no name (O_TMPFILE) until commit() links it as temp_
    int kept_ = -1;         // its descriptor's registration, closed in worker processes
};

// One output of several, with the option that names it ("--csv").
struct stream_output {
    std::string option;
    output_stream* stream;
};

// Commits finished outputs in order. When one cannot be put into place
// after others were, the error says which were committed. Throws
// input_error starting with `command`.
void commit_outputs(const std::string& command, const std::vector<stream_output>& outputs);

// Where an output path finally leads, found before anything is written.
struct output_target {
    enum class kind { standard_output, descriptor, in_place, replaced };
    kind how = kind::replaced;
    int fd = -1;       // standard_output, descriptor: the descriptor written to
    std::string file;  // in_place: the path opened; replaced: the file renamed over (a link's end)
    bool exists = false;  // replaced: whether `file` is there now
    // Identity: device and inode of what is there, or the canonical path of a new file.
    dev_t device = 0;
    ino_t inode = 0;
    std::string new_path;
};

// Resolves `path` as write_output and output_stream do, checking that a
// new file's directory exists and takes files. Throws input_error naming
// `path`.
output_target resolve_output(const std::string& path);

// Whether `path` writes to standard output ("-", /dev/stdout, /dev/fd/1,
// /proc/self/fd/1).
bool is_standard_output(const std::string& path);

// One output of a command: the option that names it ("--csv", "-o") and its
// path; a result the command prints on standard output itself is given with
// its name ("the summary", "--json") and the path "-".
struct named_output {
    std::string option;
    std::string path;
    bool named = true;  // false: printed on standard output, not named by a path
};

// The outputs of one command, checked together before any work: each
// resolves (its directory there), at most one goes to standard output, and
// no two name the same file (the same device and inode, or the same new
// path). Throws input_error starting with `command`.
void check_outputs(const std::string& command, const std::vector<named_output>& outputs);

// Puts `text` on standard output. Throws input_error when the write fails.
void write_stdout(std::string_view text);

// Throws input_error when anything written to standard output so far has
// failed (after flushing it).
void check_stdout();

}  // namespace tavik::otptool
