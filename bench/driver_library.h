// The real driver library, loaded the way the host loads it: dlopen, the
// entry point, then every call through the descriptor it returns.
#pragma once

#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik::bench {

class driver_library {
public:
    driver_library();  // loads the built library; throws when it cannot
    ~driver_library();
    driver_library(const driver_library&) = delete;
    driver_library& operator=(const driver_library&) = delete;

    driver_descriptor* open_lib() const { return entry_(); }  // the entry point
    const driver_descriptor& descriptor() const { return *descriptor_; }
    void decode(eeprom_ctrl* ctrl) const { descriptor_->format_calibration_data(ctrl); }
    void report(eeprom_ctrl* ctrl) const { descriptor_->get_calibration_items(ctrl); }

private:
    using entry_point = driver_descriptor* (*)();
    void* handle_ = nullptr;
    entry_point entry_ = nullptr;
    driver_descriptor* descriptor_ = nullptr;
};

}  // namespace tavik::bench
