// SPDX-License-Identifier: Apache-2.0
// The result of one image in a batch (check, lot), as every batch command
// shows and counts it:
//
//   kind        when                                          text line                 exit
//   ok          decoded, otp_status 0                         PATH: ok 0x00             0
//   failed      decoded, otp_status not 0 (short, empty too)  PATH: fail 0xNN LABELS…   1
//   refused     longer than the image without --allow-long,   PATH: refused: REASON     2
//               or beyond the read limit
//   unreadable  cannot be opened or read, or not a regular    PATH: unreadable: REASON  2
//               file
//
// A batch exits with the highest status that occurred; its summary counts
// each kind, and the counts add up to the paths given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "description.h"
#include "image_run.h"
#include "input_file.h"

namespace tavik::otptool {

enum class result_kind : uint8_t { ok, failed, refused, unreadable };

inline constexpr std::array<result_kind, 4> kResultKinds = {result_kind::ok, result_kind::failed, result_kind::refused,
                                                            result_kind::unreadable};

const char* kind_name(result_kind kind);
int exit_status(result_kind kind);

struct image_result {
    std::string path;  // as given
    result_kind kind = result_kind::ok;
    std::size_t size = 0;                 // decoded images: the bytes read
    std::optional<uint32_t> otp_status;   // decoded images: the published status; none when the driver rejected the buffer
    std::string error;                    // refused and unreadable images: why
    bool whole_part = false;              // read as a whole part: size is the part's, the fill is judged
    part_fill fill = part_fill::none;     // of a whole part, the bytes after the image
};

// An image the driver decoded, with the status its run published.
image_result decoded_result(const std::string& path, std::size_t size, std::optional<uint32_t> otp_status);
// An image that was not decoded.
image_result problem_result(const std::string& path, const image_error& problem);

// "PATH: ok 0x00", "PATH: fail 0xe0 lens_shading pdaf arcsoft (short: 594 of
// 4954 bytes)", "PATH: ok 0x00 (fill not blank: 3238 bytes after the image)",
// "PATH: refused: …", "PATH: unreadable: …"; the path with its control
// characters escaped.
std::string result_line(const image_result& result);
// {"path", "kind", …}: the status and failing labels of a decoded image (and
// its "fill" when read as a whole part), the error of one that was not.
json result_object(const image_result& result);

// The counts of a batch.
class result_tally {
public:
    // Whole-part reads: the summary counts the images whose fill is not blank.
    explicit result_tally(bool whole_part = false) : whole_part_(whole_part) {}
    void add(result_kind kind, part_fill fill = part_fill::none) {
        ++counts_[static_cast<std::size_t>(kind)];
        if (fill == part_fill::not_blank) ++fill_not_blank_;
    }
    std::size_t count(result_kind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
    std::size_t images() const;
    // The highest exit status among the results (0 for none); fill that is
    // not blank counts as a failure.
    int exit_status() const;
    // "6 images: 1 ok, 4 failed, 0 refused, 1 unreadable", and of whole-part
    // reads "; 1 with fill not blank"
    std::string summary_line() const;
    // {"summary": {"images": 6, "ok": 1, "failed": 4, "refused": 0, "unreadable": 1}},
    // and of whole-part reads "fill_not_blank"
    json summary_object() const;

private:
    std::array<std::size_t, kResultKinds.size()> counts_{};
    bool whole_part_ = false;
    std::size_t fill_not_blank_ = 0;
};

}  // namespace tavik::otptool
