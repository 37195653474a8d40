// The parts of the updater tests' helpers that run the host's programs (POSIX).
#include "update_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX has programs declare this themselves; spawn passes it on so that children inherit the
// environment.
extern char** environ;

namespace tawnlit::testing {
namespace {

std::runtime_error failure(std::string what) { return std::runtime_error(std::move(what)); }

// For messages only: arguments are not quoted, so one with blanks looks like several.
std::string joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& arg : argv) {
        text += (text.empty() ? "" : " ") + arg;
    }
    return text;
}

// The pointers borrow the strings' memory, so argv must outlive the result. posix_spawnp wants
// non-const pointers and a null at the end, but does not change the strings.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Owns the list of descriptor changes for one child; a copy would destroy the same list twice, so
// copying is off.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

int spawn(const std::vector<std::string>& argv, FileActions& actions) {
    pid_t pid = 0;
    std::vector<char*> args = c_argv(argv);
    // posix_spawnp returns its error code instead of setting errno. It reads args[0], so argv must
    // not be empty, and it searches PATH for a name without a slash.
    if (const int error = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
        error != 0) {
        throw failure("could not start " + joined(argv) + ": " + std::strerror(error));
    }
    return pid;
}

int wait_for(int pid) {
    int status = 0;
    // A signal can interrupt the wait, which is then repeated. The result is the raw wait status,
    // or -1 when waiting fails.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

}  // namespace

bool has_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    // An unset PATH gives no folders, so the answer is false. An empty entry, as in "a::b", leaves
    // the bare name, which is looked up in the current folder.
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

void run_program(const std::vector<std::string>& argv) {
    FileActions actions;
    // The child reads end of file at once instead of waiting for input, and its output stays out
    // of the test's.
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    const int status = wait_for(spawn(argv, actions));
    // A child killed by a signal has no exit code, so WIFEXITED comes first. The message shows the
    // raw status: on Linux, exit code 1 reads as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw failure(joined(argv) + " failed with status " + std::to_string(status));
    }
}

SigningKeys make_signing_keys(const std::filesystem::path& folder, std::string_view name) {
    SigningKeys keys{folder / (std::string(name) + ".pub"), folder / (std::string(name) + ".key")};
    // -W makes a key without a password, so neither this run nor later signing stops to ask for
    // one.
    run_program({"minisign", "-G", "-W", "-p", keys.public_key_file.string(), "-s",
                 keys.secret_key_file.string()});
    return keys;
}

std::string sign_file(const std::filesystem::path& file, const SigningKeys& keys, bool prehashed) {
    const std::filesystem::path signature = file.string() + ".minisig";
    std::vector<std::string> argv = {
        "minisign",         "-S", "-s",         keys.secret_key_file.string(), "-x",
        signature.string(), "-m", file.string()};
    // -l selects the legacy form, which signs the data itself and is marked "Ed"; with it, tests
    // can reach both algorithm branches of verify_signature.
    if (!prehashed) {
        argv.emplace_back("-l");
    }
    run_program(argv);
    return read_file(signature);
}

TestCertificate make_certificate(const std::filesystem::path& folder) {
    TestCertificate made{folder / "server.crt", folder / "server.key"};
    // The certificate is self-signed, so a client can trust it directly as its own authority. The
    // address has to be in subjectAltName, where clients look it up, and -nodes leaves the key
    // unencrypted so that the server needs no password.
    run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", made.key.string(), "-out",
                 made.certificate.string()});
    return made;
}

TestHttpsServer::TestHttpsServer(const std::filesystem::path& root,
                                 const TestCertificate& certificate,
                                 const TestServerOptions& options) {
    int to_server[2] = {-1, -1};
    int from_server[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of other children; one that inherited the write
    // end of to_server would keep the server's input open after stop() closes it.
    if (pipe2(to_server, O_CLOEXEC) != 0 || pipe2(from_server, O_CLOEXEC) != 0) {
        throw failure(std::string("pipe: ") + std::strerror(errno));
    }
    FileActions actions;
    // The duplicates at 0 and 1 do not carry close-on-exec, so they are what the server keeps.
    posix_spawn_file_actions_adddup2(actions.get(), to_server[0], 0);
    posix_spawn_file_actions_adddup2(actions.get(), from_server[1], 1);
    std::vector<std::string> argv = {
        "python3", TAWNLIT_UPDATE_TEST_SERVER,       "--root", root.string(),
        "--cert",  certificate.certificate.string(), "--key",  certificate.key.string(),
        "--port",  std::to_string(options.port)};
    if (!options.request_log.empty()) {
        argv.insert(argv.end(), {"--log", options.request_log.string()});
    }
    try {
        pid_ = spawn(argv, actions);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the pipe ends are
        // closed by hand.
        for (const int fd : {to_server[0], to_server[1], from_server[0], from_server[1]}) {
            close(fd);
        }
        throw;
    }
    // The parent drops the child's ends. If it kept from_server[1], the read below would not see
    // end of file when the server dies early.
    close(to_server[0]);
    close(from_server[1]);
    stdin_fd_ = to_server[1];

    // The first line of its output is the port.
    std::string line;
    pollfd ready{from_server[0], POLLIN, 0};
    // The number may come in pieces, such as "84" and then "43\n", so chunks are collected up to a
    // line end. Each wait lasts at most 15 seconds; a timeout, an error or end of file leaves the
    // loop.
    while (line.find('\n') == std::string::npos && poll(&ready, 1, 15000) > 0) {
        char buffer[64];
        const ssize_t count = read(from_server[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(count));
    }
    close(from_server[0]);
    // atoi gives 0 for an empty or non-numeric text, so a server that never reported a port is
    // caught here.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        // The process may still be running, and no destructor will follow the throw.
        stop();
        throw failure("the test server did not start");
    }
}

TestHttpsServer::~TestHttpsServer() { stop(); }

// Resetting both fields makes a second call harmless. The check on pid_ matters because kill with
// -1 would signal every process the user may signal. Waiting after the signal reaps the child, so
// it is gone when this returns.
void TestHttpsServer::stop() {
    if (stdin_fd_ >= 0) {
        close(stdin_fd_);
        stdin_fd_ = -1;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait_for(pid_);
        pid_ = -1;
    }
}

int unused_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the system to pick one; getsockname then
    // reads the choice back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        throw failure(std::string("could not find a free port: ") + std::strerror(errno));
    }
    // Closing the socket frees the port for the caller to bind.
    close(fd);
    // The port is stored in network byte order, so it is converted before it is used as a number.
    return ntohs(address.sin_port);
}

}  // namespace tawnlit::testing
