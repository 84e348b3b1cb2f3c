// SPDX-License-Identifier: Apache-2.0
#include "lot_row_check.h"

#include "format/otp_layout.h"
#include "format/section_check.h"
#include "input_file.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

// Checks one row of a lot against itself: whether its kind, size, status, section outcomes and
// values could all come from one reading of an image. row_contradiction chooses the checks by
// kind, and a decoded row is then judged with or without a published status. With one, the status
// as a whole is checked first, then each section against its bits and the image's size, and last
// the limit columns. The checks share no state; each returns a message for the first contradiction
// it meets, or an empty string, so their order decides which one is reported and what later checks
// may rely on.
constexpr uint32_t known_bits() {
    uint32_t bits = 0;
    for (const otp::status_bit_name& b : otp::kStatusBits) bits |= b.bit;
    return bits;
}

std::string outcome_column(const otp::section_layout& s) { return std::string(s.name) + "_outcome"; }

// Whether the row holds the values of the section; none for arcsoft, which has no values.
std::optional<bool> values_in(const lot_row& row, otp::section_id id) {
    switch (id) {
    case otp::section_id::module_info: return row.module.has_value();
    case otp::section_id::white_balance: return row.white_balance.has_value();
    case otp::section_id::autofocus: return row.autofocus.has_value();
    case otp::section_id::lens_shading: return row.lens_shading.has_value();
    case otp::section_id::pdaf: return row.pdaf.has_value();
    // No value rather than false: false would make section_contradiction report an accepted
    // arcsoft section as lacking its values.
    case otp::section_id::arcsoft: return std::nullopt;
    }
    return std::nullopt;
}

// A section for which values_in has no answer counts as having no values here.
bool has_any_values(const lot_row& row) {
    for (const otp::section_layout& s : otp::kSections)
        if (values_in(row, s.id).value_or(false)) return true;
    return false;
}

bool has_any_outcome(const lot_row& row) {
    for (const section_outcome_code o : row.sections)
        if (o != section_outcome_code::none) return true;
    return false;
}

// A path that was not decoded has its reason and, when refused, its length: nothing of a run.
std::string undecoded_contradiction(const lot_row& row) {
    // Every message opens with the kind, since it is the kind that rules out the field found.
    const std::string kind = std::string("kind ") + kind_name(row.kind);
    if (row.otp_status) return kind + " with an otp_status";
    if (has_any_outcome(row)) return kind + " with section outcomes";
    if (has_any_values(row)) return kind + " with calibration values";
    if (row.sha256) return kind + " with a sha256";
    if (row.blank) return kind + " with a blank byte";
    return "";
}

// The driver rejects an empty buffer without publishing a status, and
// publishes one for every other.
std::string unpublished_contradiction(const lot_row& row) {
    if (row.size > 0) return "no otp_status for an image of " + std::to_string(row.size) + " bytes";
    // From here on the image is empty, as any other size has returned above, so the messages below
    // need not give the size.
    if (row.kind == lot_kind::ok) return "kind ok without an otp_status";
    if (has_any_outcome(row)) return "section outcomes without an otp_status";
    if (has_any_values(row)) return "calibration values without an otp_status";
    if (row.blank) return "a blank byte for an empty image";
    return "";
}

// Two facts settle what the outcome may be: whether the section's status bit is clear (accepted)
// and whether the image is long enough to hold the section. Accepted and cut short is a
// contradiction in itself; the other three combinations each restrict the outcome.
std::string section_contradiction(const lot_row& row, const otp::section_layout& s, uint32_t status) {
    const section_outcome_code outcome = row.sections[static_cast<std::size_t>(s.id)];
    const std::string column = outcome_column(s) + " '" + outcome_name(outcome) + "'";
    const std::string size = std::to_string(row.size) + "-byte image";
    const bool accepted = (status & s.status) == 0;
    // The caller has already turned away sizes above kImageReadLimit. That check must stay ahead
    // of this cast, which would wrap a size of 4 GiB to 0.
    const bool in_image = otp::section_in_image(static_cast<uint32_t>(row.size), s);
    if (accepted && !in_image) return std::string(s.name) + " accepted, but a " + size + " cuts the section short";
    if (accepted) {
        // For an accepted section the status leaves exactly one outcome, so the column must equal
        // it.
        const section_outcome_code expected = accepted_outcome(s, status);
        if (outcome != expected)
            return column + ", but otp_status " + status_hex(status) + " makes it " + outcome_name(expected);
    } else if (!in_image) {
        // For a failed section the length comes before the content: if the image ends too early,
        // cut_short is the only outcome that fits, and if it does not, cut_short is the one that
        // cannot.
        if (outcome != section_outcome_code::cut_short) return column + ", but a " + size + " cuts the section short";
    } else if (outcome == section_outcome_code::cut_short) {
        return column + ", but a " + size + " holds the section whole";
    } else if (outcome != section_outcome_code::empty && outcome != section_outcome_code::invalid) {
        // A failed section that is wholly in the image may be empty or invalid. The status and the
        // size do not tell these apart, so both pass.
        return column + ", but otp_status " + status_hex(status) + " fails the section";
    }
    // Values must be there exactly when the section was accepted, so both a missing and a surplus
    // set are caught. Arcsoft gives no answer and skips the test.
    if (const std::optional<bool> values = values_in(row, s.id); values && *values != accepted)
        return std::string(s.name) + (accepted ? " accepted without its values" : " values of a failed section");
    // Applies to accepted and failed sections alike. A section beyond the end of a blank image is
    // left out, because its outcome has to be cut_short instead of empty.
    if (row.blank && in_image && outcome != section_outcome_code::empty)
        return column + " in an image blank with " + (*row.blank == 0xFF ? "0xff" : "0x00");
    return "";
}

// The white-balance and autofocus limit columns repeat their limit bits.
std::string limit_contradiction(const lot_row& row, uint32_t status) {
    // The bit is compared only where the row holds the values, since the limit column has nothing
    // to repeat without them.
    const bool awb = (status & limit_bit(otp::section_id::white_balance)) != 0;
    if (row.white_balance && row.white_balance->beyond_limit != awb)
        return std::string("wb_limit '") + (row.white_balance->beyond_limit ? "beyond" : "within") + "', but otp_status " +
               status_hex(status) + (awb ? " has" : " lacks") + " its limit bit";
    const bool range = (status & limit_bit(otp::section_id::autofocus)) != 0;
    if (row.autofocus && row.autofocus->out_of_range != range)
        return std::string("af_range '") + (row.autofocus->out_of_range ? "out_of_range" : "within") + "', but otp_status " +
               status_hex(status) + (range ? " has" : " lacks") + " its range bit";
    return "";
}

std::string decoded_contradiction(const lot_row& row) {
    if (!row.otp_status) return unpublished_contradiction(row);
    const uint32_t status = *row.otp_status;
    // The mask keeps the bits outside the union of the named ones; the message gives the whole
    // status and then just those bits.
    if ((status & ~known_bits()) != 0)
        return "otp_status " + status_hex(status) + " holds bits the driver never sets (" +
               status_hex(status & ~known_bits()) + ")";
    // Catches both directions: kind ok with any status bit set, and kind failed with a status of
    // 0.
    if ((row.kind == lot_kind::ok) != (status == 0))
        return std::string("kind ") + kind_name(row.kind) + " with otp_status " + status_hex(status);
    if (row.size == 0) return "an otp_status for an empty image";
    if (row.size > kImageReadLimit) return "a decoded image of " + std::to_string(row.size) + " bytes, beyond the read limit";
    // A limit bit is set only by a section that passed its checksum.
    for (const otp::section_layout& s : otp::kSections)
        if ((status & limit_bit(s.id)) != 0 && (status & s.status) != 0)
            return "otp_status " + status_hex(status) + " sets the limit bit of a failed " + s.name + " section";
    // Must come before the limit check: once every section has passed, white-balance and autofocus
    // values are present exactly where their section was accepted.
    for (const otp::section_layout& s : otp::kSections)
        if (std::string problem = section_contradiction(row, s, status); !problem.empty()) return problem;
    return limit_contradiction(row, status);
}

}  // namespace

std::string row_contradiction(const lot_row& row) {
    switch (row.kind) {
    case lot_kind::refused:
    case lot_kind::unreadable: return undecoded_contradiction(row);
    case lot_kind::ok:
    case lot_kind::failed: return decoded_contradiction(row);
    }
    // Reached only by a kind outside the cases above, which passes as having no contradiction; a
    // kind added later needs its own case to be checked.
    return "";
}

}  // namespace tavik::otptool
