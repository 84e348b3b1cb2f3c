// SPDX-License-Identifier: Apache-2.0
#include "batch_result.h"

#include <cstdio>

#include "format/otp_layout.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

// Exactly kImageSize bytes is not short. Problem results carry size 0 and would count as short, so
// both callers return for them before asking.
bool is_short(const image_result& r) { return r.size < otp::kImageSize; }

}  // namespace

// These words appear in the text lines and are also JSON values and the keys of the summary's
// counts, so changing one changes the output format.
const char* kind_name(result_kind kind) {
    switch (kind) {
    case result_kind::ok: return "ok";
    case result_kind::failed: return "failed";
    case result_kind::refused: return "refused";
    case result_kind::unreadable: return "unreadable";
    }
    return "?";
}

// The numbers are ranked: result_tally::exit_status() keeps the largest, so a worse outcome needs
// a higher number.
int exit_status(result_kind kind) {
    switch (kind) {
    case result_kind::ok: return 0;
    case result_kind::failed: return 1;
    case result_kind::refused:
    case result_kind::unreadable: return 2;
    }
    return 2;
}

image_result decoded_result(const std::string& path, std::size_t size, std::optional<uint32_t> otp_status) {
    // An empty optional compares unequal to 0u, so a run with no published status counts as
    // failed. whole_part and fill keep their defaults here; a whole-part read has to set them
    // afterwards.
    return {.path = path,
            .kind = otp_status == 0u ? result_kind::ok : result_kind::failed,
            .size = size,
            .otp_status = otp_status,
            .error = {}};
}

image_result problem_result(const std::string& path, const image_error& problem) {
    return {.path = path,
            .kind = problem.problem() == input_problem::refused ? result_kind::refused : result_kind::unreadable,
            .size = 0,
            .otp_status = std::nullopt,
            .error = problem.reason()};
}

std::string result_line(const image_result& r) {
    std::string line = shown_name(r.path) + ": ";
    switch (r.kind) {
    case result_kind::refused:
    case result_kind::unreadable: return line + kind_name(r.kind) + ": " + r.error;
    case result_kind::ok:
    case result_kind::failed: break;
    }
    if (!r.otp_status) {
        line += "fail - no status published";
    } else {
        line += (r.kind == result_kind::ok ? "ok " : "fail ") + status_hex(*r.otp_status);
        if (const std::string labels = failing_labels(*r.otp_status); !labels.empty()) line += " " + labels;
    }
    if (is_short(r)) line += " (short: " + std::to_string(r.size) + " of " + std::to_string(otp::kImageSize) + " bytes)";
    // The subtraction is unsigned and relies on size covering the image and its fill: 8192 - 4954
    // gives 3238 bytes.
    if (r.fill == part_fill::not_blank)
        line += " (fill not blank: " + std::to_string(r.size - otp::kImageSize) + " bytes after the image)";
    return line;
}

json result_object(const image_result& r) {
    json object = {{"path", r.path}, {"kind", kind_name(r.kind)}};
    if (r.kind == result_kind::refused || r.kind == result_kind::unreadable) {
        object["error"] = r.error;
        return object;
    }
    object["size"] = r.size;
    object["short"] = is_short(r);
    object["otp_status"] = r.otp_status ? json(*r.otp_status) : json(nullptr);
    object["otp_status_hex"] = r.otp_status ? json(status_hex(*r.otp_status)) : json(nullptr);
    // Starting from an explicit array makes an image with no failing bits show [] instead of null.
    json failing = json::array();
    for (const otp::status_bit_name& b : kStatusBits)
        if (r.otp_status && (*r.otp_status & b.bit) != 0) failing.push_back(b.label);
    object["failed"] = failing;
    // A missing key means the image was not read as a whole part; null means it was, with
    // part_fill::none as the result.
    if (r.whole_part) object["fill"] = r.fill == part_fill::none ? json(nullptr) : json(fill_name(r.fill));
    return object;
}

std::size_t result_tally::images() const {
    std::size_t total = 0;
    for (std::size_t c : counts_) total += c;
    return total;
}

int result_tally::exit_status() const {
    int status = 0;
    // Four failed and one unreadable give max(1, 2) = 2. The otptool:: prefix is needed because
    // this member hides the free function of the same name.
    for (result_kind kind : kResultKinds)
        if (count(kind) > 0) status = std::max(status, otptool::exit_status(kind));
    // Raises a batch of ok images from 0 to 1 and leaves a 2 as it is.
    if (fill_not_blank_ > 0) status = std::max(status, otptool::exit_status(result_kind::failed));
    return status;
}

std::string result_tally::summary_line() const {
    std::string line = std::to_string(images()) + (images() == 1 ? " image:" : " images:");
    // Only ok is preceded by a plain space, which relies on its being first in kResultKinds.
    for (result_kind kind : kResultKinds)
        line += std::string(kind == result_kind::ok ? " " : ", ") + std::to_string(count(kind)) + " " + kind_name(kind);
    if (whole_part_) line += "; " + std::to_string(fill_not_blank_) + " with fill not blank";
    return line;
}

json result_tally::summary_object() const {
    json counts = {{"images", images()}};
    for (result_kind kind : kResultKinds) counts[kind_name(kind)] = count(kind);
    if (whole_part_) counts["fill_not_blank"] = fill_not_blank_;
    return {{"summary", counts}};
}

}  // namespace tavik::otptool
