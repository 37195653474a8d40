// The few file operations that the program's own files need (the settings, the
// session marker, the saved original ramps), with failures in the system's own
// words. One implementation per platform, chosen by the build.
//
// The files hold the user's location, so on Linux every folder made here is
// readable by its owner only (0700) and every file written here too (0600).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tawnlit::files {

struct FileError {
    // The system's description followed by its code: "Permission denied (os error 13)",
    // or the program's own description where the system saw nothing wrong.
    std::string text;
    // The file or one of its folders does not exist.
    bool not_found = false;
};

// The whole content of a regular file of at most `max_bytes`. Opening never
// blocks (a FIFO or a device in the file's place is refused, not waited on);
// anything that is not a regular file fails with "{name} is not a regular
// file", and a file above the bound with "{name} is larger than {max_bytes}
// bytes", without reading more than one byte beyond the bound.
[[nodiscard]] std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes);

// Creates `folder` and every missing parent (owner-only on Linux); a folder
// that exists is fine and keeps its permissions.
[[nodiscard]] std::expected<void, FileError> create_folders(const std::filesystem::path& folder);

// Creates or truncates `path` (owner-only on Linux, also when it existed),
// writes `bytes` and flushes them to the disk before returning, so that a later
// rename never exposes a partial file.
[[nodiscard]] std::expected<void, FileError> write_file_flushed(const std::filesystem::path& path,
                                                                std::string_view bytes);

// Moves `from` onto `to` in one step, replacing a file at `to`, and flushes the
// folder's entry to the disk, so that a crash right after cannot bring the old
// file back.
[[nodiscard]] std::expected<void, FileError> replace_file(const std::filesystem::path& from,
                                                          const std::filesystem::path& to);

// Deletes `path` when it is there; a missing file counts as success.
[[nodiscard]] std::expected<void, FileError> remove_file(const std::filesystem::path& path);

}  // namespace tawnlit::files
