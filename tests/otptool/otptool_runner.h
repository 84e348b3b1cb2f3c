// Runs the built otptool as a user would and captures what it prints, with
// the sample descriptions and images at hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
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

// otptool with these arguments; standard output and error captured in full.
run_result otptool(const std::vector<std::string>& args);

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
