/*
 * Turns the two published status strings back into the status word; an unknown status or malformed
 * number gives nothing.
 */
#include "status_bits.h"

#include <charconv>

namespace tavik::otptool {

std::optional<uint32_t> published_status(std::string_view status, std::string_view value) {
    if (status == "ok") return 0u;
    if (status != "fail") return std::nullopt;
    int32_t decimal = 0;  // the driver formats the word with %d
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), decimal);
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    // A word with bit 31 set arrives negative; the cast restores its bits.
    return static_cast<uint32_t>(decimal);
}

}  // namespace tavik::otptool
