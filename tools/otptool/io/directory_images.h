// SPDX-License-Identifier: Apache-2.0
// A directory given where a batch takes images (check DIR, lot DIR): the
// regular files directly in it whose names match a pattern, in byte order of
// their names. Nothing below it is taken and no symbolic link in it is
// followed, not even when it is read: a file that became a link since the
// listing is refused. DIR itself is taken through a link, as a name given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "list_reader.h"

namespace tavik::otptool {

// The names a directory's images match unless --name says otherwise.
inline constexpr const char* kDirectoryImagePattern = "*.bin";

// Whether `path` names a directory (through links); "-" does not.
bool names_directory(const std::string& path);

// The entries for the images of directory `dir`: "DIR/NAME" for every
// regular file directly in it whose name matches `pattern` as the shell
// matches a name (a leading dot only by a leading dot), in byte order of the
// names. A name that matches but is no regular file (a link, a FIFO, a
// directory) is handed to `skipped` with the reason, in the same order. Throws input_error when
// the directory cannot be listed.
std::vector<list_entry> directory_images(
    const std::string& dir, const std::string& pattern,
    const std::function<void(const std::string& path, const std::string& why)>& skipped);

// The images a batch's command line names, handed to `take` in order: each
// argument as it is, and a directory as its images. A file skipped in a
// directory, and a directory in which nothing matches, are warned about on
// standard error unless `quiet`. Throws input_error when a directory cannot
// be listed.
void for_each_argument_image(const std::vector<std::string>& arguments, const std::string& pattern, bool quiet,
                             const std::function<void(const list_entry&)>& take);

}  // namespace tavik::otptool
