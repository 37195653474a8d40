/*
 * Carries out the file operations with POSIX calls, turning errno into a FileError at the point of
 * failure. Descriptors sit in an owner that closes them on every return path. To save a file so
 * that a crash leaves either the old or the new content, a caller writes and flushes another file
 * in the same file system first and then moves it over the old one.
 */
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tawnlit/files/file_system.h"

namespace tawnlit::files {

namespace {

// ENOENT alone sets `not_found`: code 2 gives "No such file or directory (os error 2)" and true,
// code 13 gives false.
FileError os_error(int code) {
    return FileError{std::generic_category().message(code) + " (os error " + std::to_string(code) + ")",
                     code == ENOENT};
}

// Call it straight after the failing call, before anything else can change errno. In a return
// statement the error is built before the local descriptors are closed, so their close cannot
// overwrite it.
std::unexpected<FileError> last_error() { return std::unexpected(os_error(errno)); }

// Sole owner of a descriptor; a copy would close the same number twice, perhaps after it had been
// given to another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int get() const { return fd_; }
    // Closes now, so that a failing close (a delayed write error) is seen.
    [[nodiscard]] int close() {
        const int result = ::close(fd_);
        // Cleared even when the close failed, so that the destructor does not close the number
        // again.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Owner only: the files hold the user's location.
constexpr mode_t private_folder_mode = 0700;
constexpr mode_t private_file_mode = 0600;

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::expected<std::string, FileError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer for good.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        return last_error();
    }
    // Asks about the open descriptor, not the path, so the answer holds for the file that is read
    // even if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return last_error();
    }
    // Opening a folder for reading succeeds on POSIX, so it has to be refused here.
    if (S_ISDIR(info.st_mode)) {
        return std::unexpected(os_error(EISDIR));
    }
    const std::string name = path.filename().string();
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(FileError{name + " is not a regular file", false});
    }
    const auto too_large = [&] {
        return std::unexpected(
            FileError{name + " is larger than " + std::to_string(max_bytes) + " bytes", false});
    };
    // Refuses early, before any memory is reserved. A size of zero does not prove the file empty
    // (files under /proc report it), so the loop below still reads and checks the bound itself.
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        return too_large();
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        if (count == 0) {
            return content;
        }
        // The file may grow while it is read.
        if (static_cast<std::size_t>(count) > max_bytes - content.size()) {
            return too_large();
        }
        // `content` never grows past `max_bytes`, so the subtraction above cannot wrap. With a
        // bound of 10 and 8 bytes held, 2 more are taken and 3 are refused.
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

// Tries the whole path first and goes up only when a parent is missing. For a/b/c with only a
// present, the first mkdir fails with ENOENT, the call for a/b creates it, and the second mkdir
// makes c. An empty path is a success, since it is the parent of a plain relative name.
std::expected<void, FileError> create_folders(const std::filesystem::path& folder) {
    if (folder.empty() || ::mkdir(folder.c_str(), private_folder_mode) == 0) {
        return {};
    }
    int error = errno;
    if (error == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
        if (auto parent = create_folders(folder.parent_path()); !parent) {
            return parent;
        }
        if (::mkdir(folder.c_str(), private_folder_mode) == 0) {
            return {};
        }
        error = errno;
    }
    // Also reached when another process made the folder in between. A regular file of that name
    // stays an error.
    if (error == EEXIST && is_folder(folder)) {
        return {};
    }
    return std::unexpected(os_error(error));
}

// The old content is gone once the open succeeds, and a later failure leaves whatever was written
// so far at `path`.
std::expected<void, FileError> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, private_file_mode));
    if (file.get() < 0) {
        return last_error();
    }
    // A file that was already there keeps its old mode through O_CREAT.
    if (::fchmod(file.get(), private_file_mode) != 0) {
        return last_error();
    }
    // write may take fewer bytes than offered, so the rest is offered again until none is left.
    while (!bytes.empty()) {
        const ssize_t count = ::write(file.get(), bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::fsync(file.get()) != 0) {
        return last_error();
    }
    if (file.close() != 0) {
        return last_error();
    }
    return {};
}

std::expected<void, FileError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return last_error();
    }
    // A bare file name has no parent path; its folder is the current one.
    const std::filesystem::path parent = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    FileDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        // An error from here on does not undo the rename: `to` already holds the new file.
        return last_error();
    }
    // Some file systems cannot flush a folder (EINVAL); the rename stands there.
    if (::fsync(folder.get()) != 0 && errno != EINVAL) {
        return last_error();
    }
    return {};
}

std::expected<void, FileError> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return last_error();
    }
    return {};
}

}  // namespace tawnlit::files
