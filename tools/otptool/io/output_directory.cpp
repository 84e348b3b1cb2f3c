// SPDX-License-Identifier: Apache-2.0
#include "output_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "input_error.h"
#include "removal_on_signal.h"

namespace tavik::otptool {

namespace {

std::string reason_for(int error) {
    switch (error) {
    case ENOENT: return "no such file or directory";
    case EACCES: return "permission denied";
    default: return std::strerror(error);
    }
}

input_error cannot_write(const std::string& path, const std::string& why) { return file_error(path, "cannot write: " + why); }

// The target without trailing slashes ("lot/" is "lot").
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The loop stops at one character, so "//" comes out as "/", which the constructor refuses by
    // name, and an empty path stays empty.
    return path;
}

// False also when the directory cannot be opened, so one that cannot be read is left to the
// `replaceable` test instead of passing as empty.
bool is_empty_directory(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return false;
    bool empty = true;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    closedir(d);
    return empty;
}

// What stands at the target: nothing, an empty directory, a directory the
// tool may replace, or something refused (thrown).
enum class target_state { absent, replaceable };

// Both the constructor and commit() ask this. `st` is filled by lstat and describes the directory
// only when the answer is `replaceable`; commit() takes the mode from it.
target_state look_at_target(const std::string& target, const output_directory::replaceable_test& replaceable,
                            struct stat& st) {
    if (lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return target_state::absent;
        throw cannot_write(target, reason_for(errno));
    }
    // lstat reports the link itself only because the trailing slashes are gone: "link/" would be
    // resolved to the directory behind it.
    if (S_ISLNK(st.st_mode)) throw cannot_write(target, "is a symbolic link; give the directory it names");
    if (!S_ISDIR(st.st_mode)) throw cannot_write(target, "exists and is not a directory");
    // An empty directory settles it first, so `replaceable` is asked only about one with entries
    // or one that cannot be opened.
    if (is_empty_directory(target) || replaceable(target)) return target_state::replaceable;
    throw cannot_write(target, "is a directory holding files otptool did not make there; give a new or an empty directory");
}

// A fresh directory beside `target` whose name starts with ".NAME.`tag`",
// cut so that it fits NAME_MAX.
std::string make_beside(const std::string& target, const char* tag) {
    const std::filesystem::path t(target);
    // A bare "lot" has no parent part and goes into ".". Staying in the target's own parent lets
    // rename() move the directory without crossing file systems.
    const std::filesystem::path dir = t.has_parent_path() ? t.parent_path() : ".";
    std::string name = t.filename().string();
    // The two dots, the tag and the six X's come off NAME_MAX: with 255, an empty tag leaves 247
    // bytes for the name and "old." leaves 243.
    const std::size_t room = NAME_MAX - (2 + std::strlen(tag) + 6);
    if (name.size() > room) name.resize(room);
    std::string pattern = (dir / ("." + name + "." + tag + "XXXXXX")).string();
    if (pattern.size() >= PATH_MAX) throw cannot_write(target, "name too long");
    // mkdtemp overwrites the X's in place, so `pattern` then holds the real name. The directory is
    // created with mode 0700.
    if (mkdtemp(pattern.data()) == nullptr) {
        // Saved first, since the stat() below may overwrite errno.
        const int error = errno;
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 && errno == ENOENT) throw cannot_write(target, "no such directory: " + dir.string());
        throw cannot_write(target, reason_for(error));
    }
    return pattern;
}

// The umask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
// gives 0755.
mode_t directory_mode_from_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0777 & ~mask;
}

int write_all(int fd, const uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this, a write that takes nothing would repeat forever.
        if (n == 0) return EIO;
        // A short write moves on: if 4 of 10 bytes went out, the next call offers the 6 from data
        // + 4.
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

output_directory::output_directory(const std::string& target, replaceable_test replaceable)
    : target_(without_trailing_slashes(target)), replaceable_(std::move(replaceable)) {
    if (target_.empty()) throw input_error("an empty path names no directory");
    const std::string last = std::filesystem::path(target_).filename().string();
    // "/" needs its own test because its filename() is empty.
    if (last == "." || last == ".." || target_ == "/") throw cannot_write(target_, "give the directory by its own name");
    struct stat st {};
    // Only the refusal matters here; commit() looks again, as the target may change while files
    // are written.
    look_at_target(target_, replaceable_, st);
    {
        // Made and registered as one step, so that no signal finds it unknown.
        const ending_signals_held held;
        temporary_ = make_beside(target_, "");
        removal_ = remove_tree_on_ending_signal(temporary_.c_str());
        if (removal_ < 0) {
            // A constructor that throws gets no destructor call, so the directory is removed here.
            rmdir(temporary_.c_str());
            temporary_.clear();
            throw cannot_write(target_, "too many temporary outputs at once");
        }
    }
    dir_fd_ = open(temporary_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) throw cannot_write(target_, reason_for(errno));
}

output_directory::~output_directory() {
    if (dir_fd_ >= 0) close(dir_fd_);
    const ending_signals_held held;
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(temporary_, ignored);
    }
    forget_removal(removal_);
}

void output_directory::write(const std::string& name, std::span<const uint8_t> bytes) {
    // O_EXCL makes a second write of the same name an error. The name is relative to `dir_fd_`,
    // which commit() closes, so files must be written before it.
    const int fd = openat(dir_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw cannot_write(target_ + "/" + name, reason_for(errno));
    const int error = write_all(fd, bytes.data(), bytes.size());
    // Closed even after a failed write, and a failed close counts too; the write's error is the
    // one reported when both fail.
    const int closed = close(fd) == 0 ? 0 : errno;
    if (error != 0 || closed != 0) throw cannot_write(target_ + "/" + name, reason_for(error != 0 ? error : closed));
}

void output_directory::write(const std::string& name, std::string_view text) {
    write(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void output_directory::commit() {
    struct stat st {};
    const target_state state = look_at_target(target_, replaceable_, st);
    // The new directory takes the replaced one's mode, or a new directory's.
    const mode_t mode = state == target_state::absent ? directory_mode_from_umask() : (st.st_mode & 07777);
    // Done before the rename, so the target never appears with mkdtemp's 0700.
    if (fchmod(dir_fd_, mode) != 0) throw cannot_write(target_, reason_for(errno));
    close(dir_fd_);
    dir_fd_ = -1;

    std::string old;  // the replaced directory, moved aside
    // An empty target needs no moving aside, since rename() replaces an empty directory itself.
    if (state == target_state::replaceable && !is_empty_directory(target_)) {
        // Reserves a free name with an empty directory, which the rename below replaces.
        old = make_beside(target_, "old.");
        if (rename(target_.c_str(), old.c_str()) != 0) {
            const int error = errno;
            rmdir(old.c_str());
            throw cannot_write(target_, reason_for(error));
        }
    }
    int error = 0;
    {
        const ending_signals_held held;
        if (rename(temporary_.c_str(), target_.c_str()) != 0) {
            error = errno;
        } else {
            // Cleared so that the destructor has nothing left to delete; after a failed rename it
            // stays set, and the destructor removes the unfinished set.
            temporary_.clear();
            // What is left to remove on a signal is the replaced directory.
            forget_removal(removal_);
            removal_ = old.empty() ? -1 : remove_tree_on_ending_signal(old.c_str());
        }
    }
    if (error != 0) {
        // rename() may report a target that is not empty with either of these codes.
        const std::string why =
            error == ENOTEMPTY || error == EEXIST ? "a directory appeared there meanwhile" : reason_for(error);
        // Put the previous one back; when that fails too, it must not stay
        // hidden under a name the user never gave.
        if (!old.empty() && rename(old.c_str(), target_.c_str()) != 0) {
            const int back = errno;
            throw cannot_write(target_, why + "; the previous one could not be put back (" + reason_for(back) +
                                            ") and is kept in " + old);
        }
        throw cannot_write(target_, why);
    }
    if (!old.empty()) {
        // The new set is already in place, so failing to delete the old one does not fail the
        // commit.
        std::error_code ignored;
        std::filesystem::remove_all(old, ignored);
        const ending_signals_held held;
        forget_removal(removal_);
        removal_ = -1;
    }
}

}  // namespace tavik::otptool
