// SPDX-License-Identifier: Apache-2.0
// What otptool writes: an image, a description or a page to `-o FILE`, and
// results on standard output. Every write is checked; a failed one is an
// input_error (exit status 2), never a quiet success.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::otptool {

// Writes `bytes` to `path`:
// - "-": standard output;
// - an existing FIFO or device: opened without blocking and written in place,
//   never replaced (a FIFO nobody reads fails at once);
// - anything else: a temporary file beside `path`, renamed over it, so that
//   `path` holds its old contents or all of `bytes` (a symbolic link there is
//   replaced, its target left alone).
// Throws input_error naming `path`.
void write_output(const std::string& path, std::span<const uint8_t> bytes);
void write_output(const std::string& path, std::string_view text);

// The same rules for a file written piece by piece (a CSV streamed as the
// images are decoded): nothing of a regular file appears at `path` until
// commit(), and an output destroyed before it leaves no file behind. Writes
// are buffered; the first failure is kept and reported by commit().
class output_stream {
public:
    explicit output_stream(const std::string& path);  // throws input_error naming `path`
    ~output_stream();
    output_stream(const output_stream&) = delete;
    output_stream& operator=(const output_stream&) = delete;

    void write(std::span<const uint8_t> bytes);
    void write(std::string_view text);
    // Throws input_error naming the output when anything could not be written.
    void commit();

private:
    void flush();
    std::string path_;
    bool to_stdout_ = false;
    int fd_ = -1;
    std::string temp_;  // the temporary file, until it is renamed over path_
    std::vector<uint8_t> buffer_;
    int error_ = 0;
};

// Puts `text` on standard output. Throws input_error when the write fails.
void write_stdout(std::string_view text);

// Throws input_error when anything written to standard output so far has
// failed (after flushing it).
void check_stdout();

}  // namespace tavik::otptool
