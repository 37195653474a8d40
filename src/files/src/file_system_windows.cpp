/*
 * Carries out the same file operations with the Win32 calls, turning the thread's last error code
 * into a FileError. Handles are closed by their owner on every return path. Paths go to the system
 * as wide strings, while file names in error texts are converted to UTF-8. Writing flushes before
 * it reports success, so a caller can then move the finished file over the old one.
 */
#include <windows.h>

#include <string>

#include "tawnlit/files/file_system.h"
#include "tawnlit/win32_text/win32_text.h"

namespace tawnlit::files {

namespace {

// Windows has one code for a missing file and another for a missing folder on the way to it; both
// count as not found. A code without a system text still shows its number.
FileError os_error(DWORD code) {
    return FileError{win32::system_message(code).value_or("Unknown error") + " (os error " + std::to_string(code) + ")",
                     code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND};
}

// The code is read before the local handles are closed on return, so CloseHandle cannot replace
// it. Call it directly after the call that failed.
std::unexpected<FileError> last_error() { return std::unexpected(os_error(::GetLastError())); }

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (valid()) {
            ::CloseHandle(handle_);
        }
    }
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
    [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE get() const { return handle_; }
    [[nodiscard]] bool close() {
        const BOOL closed = ::CloseHandle(handle_);
        // Marks the handle as gone whatever the result, so the destructor does not close it a
        // second time.
        handle_ = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

private:
    HANDLE handle_;
};

// A path whose attributes cannot be read counts as no folder.
bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::expected<std::string, FileError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Sharing all three kinds of access lets other programs read, write, rename or delete the file
    // while it is open here.
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A folder ends here too: CreateFileW does not open one without FILE_FLAG_BACKUP_SEMANTICS.
    if (!file.valid()) {
        return last_error();
    }
    const std::wstring wide_name = path.filename().wstring();
    const std::string name = win32::to_utf8(wide_name);
    // Pipes and character devices such as the console have other types and are refused before any
    // read.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::unexpected(FileError{name + " is not a regular file", false});
    }
    const auto too_large = [&] {
        return std::unexpected(FileError{name + " is larger than " + std::to_string(max_bytes) + " bytes", false});
    };
    std::string content;
    LARGE_INTEGER size{};
    // A failed size query is no error: the size serves for an early refusal and for reserving
    // memory, and the loop below keeps the bound by itself.
    if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
        if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
            return too_large();
        }
        content.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char buffer[16384];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
            return last_error();
        }
        // A successful read of zero bytes is the end of the file.
        if (count == 0) {
            return content;
        }
        // The file may grow while it is read.
        if (count > max_bytes - content.size()) {
            return too_large();
        }
        // The check above keeps `content` within `max_bytes`, so its subtraction cannot wrap: with
        // a bound of 10 and 8 bytes held, a read of 3 is refused.
        content.append(buffer, count);
    }
}

// Goes up only when a parent is missing. For a\b\c with only a present, the first attempt fails
// with ERROR_PATH_NOT_FOUND, the inner call makes a\b, and the second attempt makes c. The empty
// path ends the climb of a relative path.
std::expected<void, FileError> create_folders(const std::filesystem::path& folder) {
    if (folder.empty() || ::CreateDirectoryW(folder.c_str(), nullptr)) {
        return {};
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_PATH_NOT_FOUND && folder.has_relative_path() && folder.parent_path() != folder) {
        if (auto parent = create_folders(folder.parent_path()); !parent) {
            return parent;
        }
        if (::CreateDirectoryW(folder.c_str(), nullptr)) {
            return {};
        }
        error = ::GetLastError();
    }
    // Something of that name is there already, perhaps made by another process just now; it is
    // accepted only if it is a folder.
    if (error == ERROR_ALREADY_EXISTS && is_folder(folder)) {
        return {};
    }
    return std::unexpected(os_error(error));
}

std::expected<void, FileError> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
    // Share mode 0 keeps other programs from opening the file while it is half written.
    // CREATE_ALWAYS empties an existing file at once.
    FileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return last_error();
    }
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length, so large content goes out in pieces of at most
        // 0x40000000 bytes (1 GiB): 2.5 GiB takes two full pieces and one of half a GiB.
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
            return last_error();
        }
        bytes.remove_prefix(written);
    }
    // Without this the data could still be in the system's cache when a following move makes the
    // file visible under its final name.
    if (!::FlushFileBuffers(file.get())) {
        return last_error();
    }
    if (!file.close()) {
        return last_error();
    }
    return {};
}

// MOVEFILE_WRITE_THROUGH returns only once the move is on the disk, folder
// entry included.
std::expected<void, FileError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning into
    // a copy that a crash could cut short.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    return {};
}

std::expected<void, FileError> remove_file(const std::filesystem::path& path) {
    if (!::DeleteFileW(path.c_str())) {
        const DWORD error = ::GetLastError();
        // A missing file or folder is already the wanted result; other errors are passed on.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return std::unexpected(os_error(error));
        }
    }
    return {};
}

}  // namespace tawnlit::files
