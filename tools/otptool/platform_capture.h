// The platform as the loaded driver sees it: otptool defines
// __android_log_print and property_set itself (the executable exports them,
// so the library binds to them ahead of liblog and libcutils) and keeps what
// the driver hands over, in order.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::otptool {

struct log_line {
    int priority;
    std::string tag;
    std::string text;  // formatted, with the driver's newlines
};

// One property write. Fixed buffers with the platform's limits, so that a
// batch of runs allocates nothing for them.
struct property_write {
    static constexpr std::size_t kKeyMax = 128;
    static constexpr std::size_t kValueMax = 92;  // terminator included
    char key[kKeyMax];
    char value[kValueMax];
};

class platform_capture {
public:
    // When off, log calls return at once without formatting (check needs only
    // the properties).
    void keep_log(bool on) { keep_log_ = on; }
    void clear();

    const std::vector<log_line>& log() const { return log_; }
    std::span<const property_write> properties() const { return {properties_.data(), property_count_}; }
    // The value last written under `key`, or an empty view.
    std::string_view property(std::string_view key) const;

    void add_line(int priority, const char* tag, const char* format, va_list args);
    // 0, or -1 for what the platform refuses (a key or value too long, no room).
    int add_property(const char* key, const char* value);

private:
    bool keep_log_ = true;
    std::vector<log_line> log_;
    std::array<property_write, 16> properties_{};
    std::size_t property_count_ = 0;
};

platform_capture& capture();

}  // namespace tavik::otptool
