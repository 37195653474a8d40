/*
 * Writes the installer's bytes to an executable file in a new temporary folder and starts that
 * file as a separate process. A failure to create, write or start it is returned as text. Success
 * means only that the process was started: nothing here waits for it or reads its exit status.
 */
#include "tawnlit/setup/installer_posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace tawnlit {
namespace {

std::string system_text(int error) { return std::strerror(error); }

// Closes the descriptor when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    // Closes now; the error of close() as errno, 0 when it succeeded.
    int close() {
        // The member becomes -1 before the result is known, so the destructor does not close the
        // number again, which could by then belong to another open file.
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Goes on after a short write from where it stopped: with 10 bytes and a first write of 4, the
// next call gets 6 bytes from offset 4. An empty span succeeds without a call.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected("could not write the installer: " + system_text(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

PosixInstallerLauncher::PosixInstallerLauncher(std::filesystem::path temp_root,
                                               std::vector<std::string> arguments)
    : temp_root_(std::move(temp_root)), arguments_(std::move(arguments)) {}

std::expected<void, std::string> PosixInstallerLauncher::launch(
    std::span<const std::uint8_t> installer) {
    // mkdtemp replaces the six X characters in place, so the string must be writable and
    // afterwards holds the real folder name.
    std::string folder_template = (temp_root_ / "tawnlit-update-XXXXXX").string();
    if (::mkdtemp(folder_template.data()) == nullptr) {
        return std::unexpected("could not make a folder for the installer: " +
                               system_text(errno));
    }
    const std::string path = folder_template + "/installer";
    {
        FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
        if (file.get() < 0) {
            return std::unexpected("could not write the installer: " + system_text(errno));
        }
        // The mode given to open is narrowed by the umask; the owner must be
        // able to run it, and nobody else may touch it.
        if (::fchmod(file.get(), 0700) != 0) {
            return std::unexpected("could not write the installer: " + system_text(errno));
        }
        if (auto written = write_all(file.get(), installer); !written) {
            return written;
        }
        // Closed explicitly because a write error may show only here, and because Linux refuses to
        // run a file that is still open for writing.
        if (const int error = file.close(); error != 0) {
            return std::unexpected("could not write the installer: " + system_text(error));
        }
    }

    // Holds pointers into the local strings below, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    std::string program = path;
    argv.push_back(program.data());
    std::vector<std::string> arguments = arguments_;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own, so that the installer is not ended with the
    // program's session or terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    // Returns the error number itself instead of setting errno.
    const int error = posix_spawn(&child, path.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected("could not start the installer: " + system_text(error));
    }
    return {};
}

}  // namespace tawnlit
