// SPDX-License-Identifier: Apache-2.0
// A problem with what the user handed to otptool: a file that cannot be read,
// an image of the wrong size, a description that does not parse or holds a
// bad field. The message is the whole line shown to the user, starting with
// the file name; the command exits with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace tavik::otptool {

struct input_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "<file>: <problem>", or "<file>: <path>: <problem>" for a field of a description.
inline input_error file_error(const std::string& file, const std::string& problem) {
    return input_error(file + ": " + problem);
}
inline input_error field_error(const std::string& file, const std::string& path, const std::string& problem) {
    return input_error(file + ": " + path + ": " + problem);
}

}  // namespace tavik::otptool
