/*
 * Reads whole files, creates folders, writes flushed files and renames them with POSIX calls,
 * turning a failing errno into a FileError. FileDescriptor owns each open descriptor and closes it
 * on every return path. A save calls create_folders, then write_file_flushed on a temporary path,
 * then replace_file, so the old file stays in place until the new one is complete. No state is
 * shared between calls.
 */
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_system.h"

namespace tawnlit::files {

namespace {

FileError os_error(int code) {
    return FileError{std::generic_category().message(code) + " (os error " + std::to_string(code) + ")",
                     code == ENOENT};
}

// Must run directly after the failing call, while errno is still its own. In a return statement it
// runs before the FileDescriptor destructor, whose close could change errno.
std::unexpected<FileError> last_error() { return std::unexpected(os_error(errno)); }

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
        // Given up even when close fails: the number may already be reused, and a second close
        // could hit another open file.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::expected<std::string, FileError> read_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return last_error();
    }
    std::string content;
    struct stat info {};
    // The size is only a hint for the allocation; the loop below reads until the end of the file
    // whatever size was reported.
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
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
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

std::expected<void, FileError> create_folders(const std::filesystem::path& folder) {
    if (folder.empty() || ::mkdir(folder.c_str(), 0777) == 0) {
        return {};
    }
    int error = errno;
    // With only a present, a/b/c fails with ENOENT, the recursion creates a/b, and the second
    // mkdir creates a/b/c. The parent test stops the recursion at a root.
    if (error == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
        if (auto parent = create_folders(folder.parent_path()); !parent) {
            return parent;
        }
        if (::mkdir(folder.c_str(), 0777) == 0) {
            return {};
        }
        error = errno;
    }
    if (error == EEXIST && is_folder(folder)) {
        return {};
    }
    return std::unexpected(os_error(error));
}

std::expected<void, FileError> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        return last_error();
    }
    while (!bytes.empty()) {
        const ssize_t count = ::write(file.get(), bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        // write may take fewer bytes than asked; the next round sends the rest.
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
    return {};
}

}  // namespace tawnlit::files
