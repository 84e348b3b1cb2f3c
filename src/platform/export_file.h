// SPDX-License-Identifier: Apache-2.0
// File output for the arcsoft export: the path, then open (a regular file
// only), write all, set the mode, close.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace tavik::platform {

inline constexpr unsigned kExportMode = 0644;
inline constexpr std::size_t kExportPathSize = 255;

// Formats the export path, the directory and the export file name, into the zero-filled
// buffer, bounded by its size. On a device the directory is always
// "/data/misc/camera/". Host builds (tests, tools) may place the file in
// another directory with the environment variable TAVIK_EXPORT_DIR (its value
// ends with a slash); device builds have no such switch and read no
// configuration. Returns false only when a host directory is too long for the
// buffer, so that a truncated path is never opened.
bool format_export_path(char (&path)[kExportPathSize]);

// Opens the file for reading and writing, creating it with mode 0644 and
// never truncating it. Follows no symbolic link, never blocks, and hands out
// the descriptor only when it is a regular file. Returns a negative value on
// any failure, with no descriptor left open.
int open_export_file(const char* path);

// Writes all `size` bytes, repeating a write interrupted by a signal and going
// on after a short one. Stops at the first failed write or one that writes
// nothing. Returns the total written, or -1 when the very first write failed.
ssize_t write_all(int fd, const unsigned char* data, std::size_t size);

// Sets the file's mode to 0644 whatever the write did; the result is not used.
void set_export_mode(int fd);

void close_export_file(int fd);

}  // namespace tavik::platform
