// SPDX-License-Identifier: Apache-2.0
#include "directory_images.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input_error.h"
#include "input_file.h"

namespace tavik::otptool {

namespace {

std::string kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link, not followed";
    if (S_ISDIR(mode)) return "a directory, not looked into";
    if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
    if (S_ISSOCK(mode)) return "not a regular file (a socket)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
    return "not a regular file";
}

// The open directory, closed on every path out.
class listing {
public:
    explicit listing(const std::string& dir) {
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) dir_ = fdopendir(fd);
        if (dir_ == nullptr) {
            const int error = errno;
            if (fd >= 0) close(fd);
            throw file_error(shown_name(dir), std::string("cannot list the directory: ") + std::strerror(error));
        }
    }
    ~listing() { closedir(dir_); }
    listing(const listing&) = delete;
    listing& operator=(const listing&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_ = nullptr;
};

}  // namespace

bool names_directory(const std::string& path) {
    struct stat st {};
    return path != "-" && path.find('\0') == std::string::npos && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<list_entry> directory_images(const std::string& dir, const std::string& pattern,
                                         const std::function<void(const std::string&, const std::string&)>& skipped) {
    const listing d(dir);
    const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> passed_over;  // name, why
    for (;;) {
        errno = 0;
        const dirent* e = readdir(d.get());
        if (e == nullptr) {
            if (errno != 0)
                throw file_error(shown_name(dir), std::string("cannot list the directory: ") + std::strerror(errno));
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == ".." || fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
        // The entry itself, never what a link points to.
        struct stat st {};
        if (fstatat(dirfd(d.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            passed_over.emplace_back(name, std::strerror(errno));
        else if (!S_ISREG(st.st_mode))
            passed_over.emplace_back(name, kind_of(st.st_mode));
        else
            names.push_back(name);
    }
    // std::string compares as unsigned bytes: the C locale's order, whatever the user's.
    std::sort(names.begin(), names.end());
    std::sort(passed_over.begin(), passed_over.end());
    for (const auto& [name, why] : passed_over) skipped(prefix + name, why);
    std::vector<list_entry> out;
    out.reserve(names.size());
    for (const std::string& name : names)
        out.push_back({.path = prefix + name, .too_long = false, .follow_links = false});
    return out;
}

void for_each_argument_image(const std::vector<std::string>& arguments, const std::string& pattern, bool quiet,
                             const std::function<void(const list_entry&)>& take) {
    for (const std::string& argument : arguments) {
        if (!names_directory(argument)) {
            take({.path = argument});
            continue;
        }
        const std::vector<list_entry> images =
            directory_images(argument, pattern, [quiet](const std::string& path, const std::string& why) {
                if (!quiet) std::fprintf(stderr, "warning: %s: %s; not taken\n", shown_name(path).c_str(), why.c_str());
            });
        if (images.empty() && !quiet)
            std::fprintf(stderr, "warning: %s: no regular file directly in it matches %s\n",
                         shown_name(argument).c_str(), shown_name(pattern).c_str());
        for (const list_entry& e : images) take(e);
    }
}

}  // namespace tavik::otptool
