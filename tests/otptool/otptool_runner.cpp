// SPDX-License-Identifier: Apache-2.0
#include "otptool_runner.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include "driver_harness.h"

// Runs the otptool binary as a child process with its standard streams redirected and turns the
// way it ends into a run_result. The constructor makes a private capture directory, fills in the
// stream paths the caller left empty and spawns the child. wait reaps the child and then reads the
// captured text, while the destructor kills a child that nobody waited for and removes the
// directory. The remaining functions locate samples and read, write or list files for the tests.
extern char** environ;

namespace tavik::test {

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final newline adds no extra line: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> run_result::out_lines() const { return split_lines(out); }
std::vector<std::string> run_result::err_lines() const { return split_lines(err); }

run_result otptool(const std::vector<std::string>& args, const run_setup& setup) {
    return running_otptool(args, setup).wait();
}

running_otptool::running_otptool(const std::vector<std::string>& args, const run_setup& setup) : setup_(setup) {
    std::string pattern = (std::filesystem::temp_directory_path() / "otptool-run-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a capture directory");
    capture_ = pattern;
    if (setup_.stdout_path.empty()) setup_.stdout_path = (capture_ / "out").string();
    if (setup_.stderr_path.empty()) setup_.stderr_path = (capture_ / "err").string();

    std::vector<std::string> argv_text{OTPTOOL_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argv_text, which must not change or go away before posix_spawn
    // returns.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Names are compared with their '=' included, so a given "TMP=/x" replaces "TMP=/tmp" but
        // leaves "TMPDIR=/tmp" alone.
        const bool replaced = std::any_of(setup_.env.begin(), setup_.env.end(), [&](const std::string& given) {
            return entry.substr(0, entry.find('=') + 1) == given.substr(0, given.find('=') + 1);
        });
        if (!replaced) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), setup_.env.begin(), setup_.env.end());
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, setup_.stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, setup_.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, setup_.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so anything but 0 is a failure.
    if (spawned != 0) throw std::runtime_error("cannot start otptool");
}

running_otptool::~running_otptool() {
    // After wait the pid may belong to another process and must not be signalled. A constructor
    // that throws never gets here, so pid_ is not the initial -1, which kill would take as a
    // broadcast.
    if (!waited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(capture_, ignored);
}

run_result running_otptool::wait() {
    int wait_status = 0;
    // Call wait once: it reaps the child, and pid_ no longer names it afterwards.
    waitpid(pid_, &wait_status, 0);
    waited_ = true;
    run_result result;
    // A child ended by SIGKILL (9) gives 137.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    // Text is read back only from the capture directory; a stream the caller sent elsewhere leaves
    // its string empty.
    if (setup_.stdout_path == (capture_ / "out").string()) result.out = slurp(setup_.stdout_path);
    if (setup_.stderr_path == (capture_ / "err").string()) result.err = slurp(setup_.stderr_path);
    return result;
}

std::filesystem::path sample_description(const std::string& name) {
    return std::filesystem::path(SAMPLES_SOURCE_DIR) / (name + ".json");
}

std::filesystem::path sample_image(const std::string& name) {
    return std::filesystem::path(TAVIK_SAMPLES_DIR) / (name + ".bin");
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    const std::string text = slurp(path);
    return {text.begin(), text.end()};
}

void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

json read_json(const std::filesystem::path& path) { return json::parse(slurp(path)); }

std::vector<std::string> directory_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tavik::test
