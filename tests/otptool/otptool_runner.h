// SPDX-License-Identifier: Apache-2.0
// Runs the built otptool as a user would and captures what it prints, with
// the sample descriptions and images at hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavik::test {

using json = nlohmann::ordered_json;

struct run_result {
    int status = -1;  // exit status
    std::string out;
    std::string err;
    std::vector<std::string> out_lines() const;
    std::vector<std::string> err_lines() const;
};

// Where a run's standard streams come from and go to, and its environment.
struct run_setup {
    std::string stdin_path = "/dev/null";
    std::string stdout_path;  // empty: captured
    std::string stderr_path;  // empty: captured
    std::vector<std::string> env;  // NAME=value, over the test's own environment
};

// otptool with these arguments; standard output and error captured in full.
run_result otptool(const std::vector<std::string>& args, const run_setup& setup = {});

// otptool started and left running, for a test that acts on it while it runs.
class running_otptool {
public:
    running_otptool(const std::vector<std::string>& args, const run_setup& setup = {});
    ~running_otptool();
    running_otptool(const running_otptool&) = delete;
    running_otptool& operator=(const running_otptool&) = delete;
    pid_t pid() const { return pid_; }
    // Waits for the end: its exit status, or 128 + the signal that ended it.
    run_result wait();

private:
    std::filesystem::path capture_;
    run_setup setup_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

// The sample descriptions (samples/*.json) and the images the build made of them.
std::filesystem::path sample_description(const std::string& name);
std::filesystem::path sample_image(const std::string& name);

std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void write_text(const std::filesystem::path& path, const std::string& text);
json read_json(const std::filesystem::path& path);

// The names in a directory, sorted.
std::vector<std::string> directory_names(const std::filesystem::path& dir);

}  // namespace tavik::test
