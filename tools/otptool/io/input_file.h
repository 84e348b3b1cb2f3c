// SPDX-License-Identifier: Apache-2.0
// What otptool reads: images, descriptions and lists of images. Every input
// comes from a regular file or from standard input ("-"); a FIFO, a device, a
// socket or a directory is refused without being read, so that none of them
// can stall a batch. Every read is bounded, and nothing read grows without
// limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input_error.h"
#include "list_reader.h"

namespace tavik::otptool {

// The most otptool reads of one image, even with --allow-long.
inline constexpr std::size_t kImageReadLimit = std::size_t{1} << 20;
// The most otptool reads of one JSON description: four times what `dump
// --allow-long` writes for the longest image read (about 2.1 MB for an image
// at kImageReadLimit, its tail as hexadecimal text).
inline constexpr std::size_t kDescriptionReadLimit = std::size_t{8} << 20;

// Why an input was not taken: it could not be opened or read (or is not a
// regular file), or it was read and its length is refused.
enum class input_problem { unreadable, refused };

// An input that was not taken. what() is the whole line shown on standard
// error ("<file>: cannot open: no such file"); reason() is the short form a
// batch shows after the kind ("no such file").
class image_error : public input_error {
public:
    image_error(input_problem problem, const std::string& file, const std::string& action, const std::string& reason,
                const std::string& hint = "");
    input_problem problem() const { return problem_; }
    const std::string& reason() const { return reason_; }
    // A refused input's length as the refusal states it: what fstat gave,
    // or the bytes read when the input is longer than it said.
    std::size_t size() const { return size_; }
    image_error& with_size(std::size_t size) {
        size_ = size;
        return *this;
    }

private:
    input_problem problem_;
    std::string reason_;
    std::size_t size_ = 0;
};

// What a source holds, as the reading options say.
enum class source_shape : uint8_t {
    image,       // the image and no more: a longer source is refused
    long_image,  // --allow-long: all of it, up to kImageReadLimit, is the image
    // --whole-part: a read of the whole EEPROM part, as Linux's nvmem interface
    // returns it (8192 bytes of an 8 KiB part): the image is its first
    // 4954 bytes and the rest is fill
    whole_part,
};

struct image_read {
    source_shape shape = source_shape::image;
    bool follow_links = true;  // false: a symbolic link is refused, not followed
};

// Replaces `bytes` with the source at `path` ("-": standard input) and returns
// the length of the image at its start: all of it, except for a whole part
// longer than the image. A source longer than the OTP image is refused unless
// its shape allows it, and one beyond kImageReadLimit always; a shorter one
// is returned as it is. The buffer is reused from image to image. Throws
// image_error.
std::size_t read_image(const std::string& path, const image_read& how, std::vector<uint8_t>& bytes);

// A JSON description's text, at most kDescriptionReadLimit bytes ("-":
// standard input). Throws input_error naming the file.
std::string read_description_text(const std::string& path);

// The path a batch shows for an entry: a name too long is its start and "...".
std::string listed_path(const list_entry& entry);
// Why an entry too long to be a name is not read: unreadable, "name too long".
image_error name_too_long(const list_entry& entry);

// The non-empty entries of a list of images ("-": standard input), handed to
// `take` one by one as they are read. Throws input_error when the list itself
// cannot be read.
void for_each_list_entry(const std::string& path, list_separator separator,
                         const std::function<void(const list_entry&)>& take);
// The same entries, all at once.
std::vector<list_entry> read_image_list(const std::string& path, list_separator separator);

// An input file other than the images and their list, with the option that
// names it ("--limits").
struct named_input {
    std::string option;
    std::string path;
};

// Standard input can be read once: a second "-" among the images, "-" both
// as an image and as the list, or "-" for one of `others` as well as for any
// other input, is a usage error. Throws input_error starting with `command`.
void check_standard_input_once(const std::string& command, const std::vector<std::string>& images,
                               const std::string& files_from, const std::vector<named_input>& others = {});

// The record's byte count for an image of `size` bytes. A size beyond the
// 32-bit count is refused rather than cut. Throws image_error.
uint32_t record_byte_count(const std::string& path, std::size_t size);

// The warning for an image shorter than the OTP image, or "" when it is not.
std::string short_image_warning(const std::string& path, std::size_t size);

// A name as a terminal or a page should show it: control characters escaped
// (\r, \t, \x1b) and Unicode's format characters too (\u202e, \u200b,
// \ufeff), everything else as it is.
std::string shown_name(const std::string& name);

}  // namespace tavik::otptool
