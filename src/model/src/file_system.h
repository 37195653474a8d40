// The few file operations that the settings file needs, with failures in the
// system's own words. One implementation per platform, chosen by the build.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tawnlit::files {

struct FileError {
    // The system's description followed by its code: "Permission denied (os error 13)".
    std::string text;
    // The file or one of its folders does not exist.
    bool not_found = false;
};

// The whole content of a file.
[[nodiscard]] std::expected<std::string, FileError> read_file(const std::filesystem::path& path);

// Creates `folder` and every missing parent; a folder that exists is fine.
[[nodiscard]] std::expected<void, FileError> create_folders(const std::filesystem::path& folder);

// Creates or truncates `path`, writes `bytes` and flushes them to the disk
// before returning, so that a later rename never exposes a partial file.
[[nodiscard]] std::expected<void, FileError> write_file_flushed(const std::filesystem::path& path,
                                                                std::string_view bytes);

// Moves `from` onto `to` in one step, replacing a file at `to`.
[[nodiscard]] std::expected<void, FileError> replace_file(const std::filesystem::path& from,
                                                          const std::filesystem::path& to);

}  // namespace tawnlit::files
