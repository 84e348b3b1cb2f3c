/*
 * Records the log lines and property writes made through the C functions at the end, which pass
 * them to one shared platform_capture. Log lines are formatted on arrival, and properties go into
 * a fixed array. clear empties both between uses but leaves the keep_log setting as it was.
 */
#include "platform_capture.h"

#include <android/log.h>
#include <cstdio>
#include <cstring>

namespace tavik::otptool {

platform_capture& capture() {
    static platform_capture instance;
    return instance;
}

void platform_capture::clear() {
    log_.clear();
    property_count_ = 0;
}

std::string_view platform_capture::property(std::string_view key) const {
    // Searches from the newest write back, since add_property gives a repeated key a new slot
    // instead of replacing the old value.
    for (std::size_t i = property_count_; i-- > 0;)
        if (key == properties_[i].key) return properties_[i].value;
    return {};
}

void platform_capture::add_line(int priority, const char* tag, const char* format, va_list args) {
    if (!keep_log_) return;
    va_list measure;
    // Formatting uses up a va_list, so the measuring pass works on a copy and args remains for the
    // second.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    log_.push_back({priority, tag != nullptr ? tag : "", std::move(text)});
}

int platform_capture::add_property(const char* key, const char* value) {
    if (key == nullptr || property_count_ == properties_.size()) return -1;
    if (value == nullptr) value = "";
    const std::size_t key_length = std::strlen(key), value_length = std::strlen(value);
    // Lengths exclude the terminator: a value of 91 characters fits, one of 92 is refused.
    if (key_length >= property_write::kKeyMax || value_length >= property_write::kValueMax) return -1;
    property_write& slot = properties_[property_count_++];
    std::memcpy(slot.key, key, key_length + 1);
    std::memcpy(slot.value, value, value_length + 1);
    return 0;
}

}  // namespace tavik::otptool

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    tavik::otptool::capture().add_line(prio, tag, fmt, args);
    va_end(args);
    return 1;
}

extern "C" int property_set(const char* key, const char* value) {
    return tavik::otptool::capture().add_property(key, value);
}
