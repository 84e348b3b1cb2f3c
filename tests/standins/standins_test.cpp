// SPDX-License-Identifier: Apache-2.0
// The host stand-ins as the loaded driver meets them: this program defines
// no platform symbol of its own, so the driver binds to liblog, the property
// stand-in and the utility-library stand-in, as a plain host process would.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "format/host_contract.h"
#include "loaded_driver.h"
#include "otp_image_builder.h"
#include "properties.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace {

namespace host = tavik::host;

// The driver sizes the values it formats by the platform's limit.
static_assert(tavik::otp::kPropertyValueSize == PROPERTY_VALUE_MAX);
using property_get_fn = int (*)(const char*, char*, const char*);

// The driver loaded with nothing of ours in front of the platform libraries.
class plain_host : public testing::Test {
protected:
    void SetUp() override {
        // The stand-in came in as the driver's dependency; look it up through the driver.
        property_get_ = reinterpret_cast<property_get_fn>(lib_.symbol("property_get"));
        ASSERT_NE(property_get_, nullptr);
    }
    std::string property(const char* key) const {
        char value[PROPERTY_VALUE_MAX];
        property_get_(key, value, "<unset>");
        return value;
    }

    host::scratch_dir export_dir_{"tavik-standins"};
    host::export_dir_setting export_setting_{export_dir_.path()};
    host::loaded_driver lib_;
    property_get_fn property_get_ = nullptr;
};

TEST_F(plain_host, PropertiesWrittenByTheDriverReadBackFromTheStandIn) {
    tavik::otpimage::image img = tavik::otpimage::good_module();
    auto ctrl = std::make_unique<eeprom_ctrl>();
    ctrl->buffer = img.data();
    ctrl->num_bytes = static_cast<uint32_t>(img.size());
    lib_.decode(ctrl.get());
    EXPECT_EQ(property("persist.camera.otp.vendor"), "Tavik");
    EXPECT_EQ(property("persist.camera.otp.main.status"), "ok");
    EXPECT_EQ(property("persist.camera.otp.main.status.value"), "<unset>");

    img[tavik::otp::section(tavik::otp::section_id::autofocus).flag] = 0;
    lib_.decode(ctrl.get());
    EXPECT_EQ(property("persist.camera.otp.main.status"), "fail");
    EXPECT_EQ(property("persist.camera.otp.main.status.value"), "8");
}

}  // namespace
