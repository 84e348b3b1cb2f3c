/*
 * Provides the directory for the export, given or temporary, and names it in TAVIK_EXPORT_DIR for
 * as long as the object lives.
 */
#include "export_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "input_error.h"

namespace tavik::otptool {

export_directory::export_directory(const std::string& given) {
    if (given.empty()) {
        // mkdtemp replaces the six X characters in place, so pattern then holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "otptool-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw file_error(pattern, std::string("cannot create the export directory: ") + std::strerror(errno));
        path_ = pattern;
        temporary_ = true;
    } else {
        std::error_code error;
        if (!std::filesystem::is_directory(given, error)) throw file_error(given, "not a directory (--export-dir)");
        path_ = given;
    }
    // The stored path ends in a slash, so a file name can be appended directly.
    if (!path_.ends_with('/')) path_ += '/';
    setenv("TAVIK_EXPORT_DIR", path_.c_str(), 1);
}

export_directory::~export_directory() {
    unsetenv("TAVIK_EXPORT_DIR");
    // A directory the user gave is left in place with its files.
    if (!temporary_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavik::otptool
