// The driver library loaded the way the host loads it: dlopen, the entry
// point, then every call through the descriptor it returns. The library's
// writable state is saved after the load, so each image can be decoded in a
// fresh driver state (otp_status and the validity flags otherwise carry over
// from one decoding run to the next).
#pragma once

#include <memory>
#include <string>

#include "tavik_s5k2l9_ostrel_eeprom.h"
#include "writable_state.h"

namespace tavik::otptool {

class driver_session {
public:
    explicit driver_session(const std::string& library_path);
    ~driver_session();
    driver_session(const driver_session&) = delete;
    driver_session& operator=(const driver_session&) = delete;

    // Back to the state the library had when it was loaded.
    void reset() const { state_->restore(); }
    void decode(eeprom_ctrl& ctrl) const { descriptor_->format_calibration_data(&ctrl); }
    void report(eeprom_ctrl& ctrl) const { descriptor_->get_calibration_items(&ctrl); }

private:
    void* handle_ = nullptr;
    std::unique_ptr<writable_state> state_;
    driver_descriptor* descriptor_ = nullptr;
};

// The library built with otptool, unless the command names another one.
const char* default_library_path();

}  // namespace tavik::otptool
