// What otptool writes: an image, a description or a page to `-o FILE`, and
// results on standard output. Every write is checked; a failed one is an
// input_error (exit status 2), never a quiet success.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Puts `text` on standard output. Throws input_error when the write fails.
void write_stdout(std::string_view text);

// Throws input_error when anything written to standard output so far has
// failed (after flushing it).
void check_stdout();

}  // namespace tavik::otptool
