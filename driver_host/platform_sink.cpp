// SPDX-License-Identifier: Apache-2.0
#include "platform_sink.h"

#include <cstdio>
#include <cstring>

namespace tavik::host {

namespace {
// Until a program installs its own, every line and property is captured.
capturing_sink& default_sink() {
    // Built on first use, so a log call made during static initialization already finds a working
    // sink.
    static capturing_sink sink;
    return sink;
}
platform_sink* g_sink = nullptr;
}  // namespace

void use_sink(platform_sink& sink) { g_sink = &sink; }
platform_sink& current_sink() { return g_sink != nullptr ? *g_sink : default_sink(); }

// Checks everything before taking a slot, so a refused write leaves the earlier ones and the count
// as they were. A null value is stored as an empty string.
int property_slots::add(const char* key, const char* value) {
    if (key == nullptr || count_ == slots_.size()) return -1;
    if (value == nullptr) value = "";
    const std::size_t key_length = std::strlen(key), value_length = std::strlen(value);
    // The limits include the terminator: a key of 127 characters fits, one of 128 is refused.
    if (key_length >= property_write::kKeyMax || value_length >= property_write::kValueMax) return -1;
    property_write& slot = slots_[count_++];
    std::memcpy(slot.key, key, key_length + 1);
    std::memcpy(slot.value, value, value_length + 1);
    return 0;
}

std::string_view property_slots::last(std::string_view key) const {
    // Searches from the newest slot back; with none in use the test fails before any access. The
    // view points into the slot, which a write after clear() may overwrite.
    for (std::size_t i = count_; i-- > 0;)
        if (key == slots_[i].key) return slots_[i].value;
    return {};
}

void capturing_sink::on_log(int priority, const char* tag, const char* format, va_list args) {
    va_list measure;
    // The first pass, which only measures, uses up its argument list, so the second needs one of
    // its own.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra byte lets vsnprintf put its terminator where the string keeps its own. A format
    // error gives a length below zero and is kept as an empty line.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    log.push_back({priority, tag != nullptr ? tag : "", std::move(text)});
}

// Accepts every write whatever its length, unlike property_slots, and stores null as an empty
// string.
int capturing_sink::on_property(const char* key, const char* value) {
    properties.emplace_back(key != nullptr ? key : "", value != nullptr ? value : "");
    return 0;
}

void capturing_sink::clear() {
    log.clear();
    properties.clear();
}

std::vector<std::string> capturing_sink::texts() const {
    std::vector<std::string> out;
    out.reserve(log.size());
    for (const log_line& line : log) out.push_back(line.text);
    return out;
}

// The newest write wins. The view refers to the stored string, so it must not be used after a
// further write or clear().
std::string_view capturing_sink::property(std::string_view key) const {
    for (auto it = properties.rbegin(); it != properties.rend(); ++it)
        if (it->first == key) return it->second;
    return {};
}

void counting_sink::on_log(int, const char*, const char* format, va_list args) {
    char text[1024];  // liblog's buffer for one line
    // vsnprintf returns the length of the whole line, even when cut: a line of 3000 characters
    // adds 3000 to bytes though only 1023 are stored.
    const int length = std::vsnprintf(text, sizeof text, format, args);
    ++lines;
    if (length > 0) bytes += static_cast<std::size_t>(length);
}

void counting_sink::clear() {
    lines = 0;
    bytes = 0;
    properties.clear();
}

}  // namespace tavik::host

// Default visibility keeps the symbol exportable, so that the driver can bind to it. The result is
// 1 whatever the sink does.
extern "C" __attribute__((visibility("default"))) int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    tavik::host::current_sink().on_log(prio, tag, fmt, args);
    va_end(args);
    return 1;
}

// The sink's answer goes back to the driver, so a refused write is seen there as -1.
extern "C" __attribute__((visibility("default"))) int property_set(const char* key, const char* value) {
    return tavik::host::current_sink().on_property(key, value);
}
