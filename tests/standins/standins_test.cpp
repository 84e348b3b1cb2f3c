#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "otp_image_builder.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace {

using property_get_fn = int (*)(const char*, char*, const char*);

// The driver loaded with nothing of ours in front of the platform libraries.
class plain_host : public testing::Test {
protected:
    void SetUp() override {
        export_dir_ = std::filesystem::temp_directory_path() / ("tavik-standins-" + std::to_string(getpid()));
        std::filesystem::create_directories(export_dir_);
        setenv("TAVIK_EXPORT_DIR", (export_dir_.string() + "/").c_str(), 1);
        handle_ = dlopen(TAVIK_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        auto open_lib = reinterpret_cast<driver_descriptor* (*)()>(dlsym(handle_, "tavik_s5k2l9_ostrel_eeprom_open_lib"));
        ASSERT_NE(open_lib, nullptr);
        descriptor_ = open_lib();
        // The stand-in came in as the driver's dependency; look it up through the driver.
        property_get_ = reinterpret_cast<property_get_fn>(dlsym(handle_, "property_get"));
        ASSERT_NE(property_get_, nullptr);
    }
    void TearDown() override {
        if (handle_ != nullptr) dlclose(handle_);
        unsetenv("TAVIK_EXPORT_DIR");
        std::filesystem::remove_all(export_dir_);
    }
    std::string property(const char* key) const {
        char value[92];
        property_get_(key, value, "<unset>");
        return value;
    }

    void* handle_ = nullptr;
    driver_descriptor* descriptor_ = nullptr;
    property_get_fn property_get_ = nullptr;
    std::filesystem::path export_dir_;
};

TEST_F(plain_host, PropertiesWrittenByTheDriverReadBackFromTheStandIn) {
    tavik::otpimage::image img = tavik::otpimage::good_module();
    auto ctrl = std::make_unique<eeprom_ctrl>();
    ctrl->buffer = img.data();
    ctrl->num_bytes = static_cast<uint32_t>(img.size());
    descriptor_->format_calibration_data(ctrl.get());
    EXPECT_EQ(property("persist.camera.otp.vendor"), "Tavik");
    EXPECT_EQ(property("persist.camera.otp.main.status"), "ok");
    EXPECT_EQ(property("persist.camera.otp.main.status.value"), "<unset>");

    img[tavik::otp::section(tavik::otp::section_id::autofocus).flag] = 0;
    descriptor_->format_calibration_data(ctrl.get());
    EXPECT_EQ(property("persist.camera.otp.main.status"), "fail");
    EXPECT_EQ(property("persist.camera.otp.main.status.value"), "8");
}

}  // namespace
