// SPDX-License-Identifier: Apache-2.0
// libFuzzer target over the description text otptool build reads: any bytes
// through the parser, and a description it takes through the builder. Every
// refusal is an input_error with one bounded line (or nlohmann's own error,
// which build turns into one); anything else that escapes, a crash, or a
// sanitizer report is a finding. A description that builds must build again,
// to the same bytes, from what dump writes of its image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "description.h"
#include "input_error.h"

namespace {

using namespace tavik::otptool;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "description_fuzzer: %s %s\n", what, detail.c_str());
    std::abort();
}

// A refusal is one line, whatever the input held.
void check_message(const std::string& message) {
    if (message.find('\n') != std::string::npos) fail("a message of more than one line:", message.substr(0, 200));
    if (message.size() > 1000) fail("a message longer than a line's worth:", message.substr(0, 200));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string file = "fuzz.json";
    json description;
    try {
        description = parse_description(text, file);
    } catch (const input_error& e) {
        check_message(e.what());
        return 0;
    }
    tavik::otpimage::image image;
    try {
        image = build_image(description, file);
        (void)checksum_warnings(description, image, file);
    } catch (const input_error& e) {
        check_message(e.what());
        return 0;
    } catch (const json::exception&) {
        return 0;  // build's net under its checks: one line naming the file
    }
    const json dumped = describe_image(image);
    tavik::otpimage::image again;
    try {
        again = build_image(parse_description(dumped.dump(), "dumped.json"), "dumped.json");
    } catch (const std::exception& e) {
        fail("the dump of a built image does not build:", e.what());
    }
    if (again != image) fail("the dump of a built image builds other bytes");
    return 0;
}
