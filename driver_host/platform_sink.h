// SPDX-License-Identifier: Apache-2.0
// The platform imports the loaded driver needs on the development machine:
// __android_log_print (liblog) and property_set (libcutils), defined once here
// and handed to a swappable sink. A program that links this object library
// exports both symbols (ENABLE_EXPORTS, and host_exports.map to export
// nothing else), so the driver binds to them ahead of liblog and the property
// stand-in.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/host_contract.h"

namespace tavik::host {

// Where the driver's log lines and property writes go.
class platform_sink {
public:
    virtual ~platform_sink() = default;
    virtual void on_log(int priority, const char* tag, const char* format, va_list args) = 0;
    // 0, or -1 for a write the platform refuses.
    virtual int on_property(const char* key, const char* value) = 0;
};

// Installs `sink` for every later call; the sink must outlive its use.
void use_sink(platform_sink& sink);
platform_sink& current_sink();

// One property write, in fixed buffers with the platform's limits.
struct property_write {
    static constexpr std::size_t kKeyMax = 128;
    static constexpr std::size_t kValueMax = otp::kPropertyValueSize;  // terminator included
    char key[kKeyMax];
    char value[kValueMax];
};

// Property writes in order, kept without allocating. A key or value beyond
// the platform's limits, or a write past the last slot, is refused (-1).
class property_slots {
public:
    int add(const char* key, const char* value);
    void clear() { count_ = 0; }
    std::span<const property_write> writes() const { return {slots_.data(), count_}; }
    // The value last written under `key`, or an empty view.
    std::string_view last(std::string_view key) const;

private:
    std::array<property_write, 16> slots_{};
    std::size_t count_ = 0;
};

struct log_line {
    int priority;
    std::string tag;
    std::string text;  // formatted, with the driver's newlines
};

// Keeps every line, formatted whole, and every property write, in order.
class capturing_sink final : public platform_sink {
public:
    void on_log(int priority, const char* tag, const char* format, va_list args) override;
    int on_property(const char* key, const char* value) override;
    void clear();
    std::vector<std::string> texts() const;
    // The value last written under `key`, or an empty view.
    std::string_view property(std::string_view key) const;

    std::vector<log_line> log;
    std::vector<std::pair<std::string, std::string>> properties;
};

// Formats each line into a bounded stack buffer as liblog does before its
// transport, counts it and drops it; keeps properties in fixed slots.
// Allocates nothing.
class counting_sink final : public platform_sink {
public:
    void on_log(int priority, const char* tag, const char* format, va_list args) override;
    int on_property(const char* key, const char* value) override { return properties.add(key, value); }
    void clear();

    std::size_t lines = 0;
    std::size_t bytes = 0;
    property_slots properties;
};

// Returns from each log call at once, without formatting (the driver's own
// cost of a log call); keeps properties in fixed slots. Allocates nothing.
class discarding_sink final : public platform_sink {
public:
    void on_log(int, const char*, const char*, va_list) override {}
    int on_property(const char* key, const char* value) override { return properties.add(key, value); }

    property_slots properties;
};

}  // namespace tavik::host
