/*
 * Writes an Xorg configuration into a fresh temporary folder, spawns the server on it, learns the
 * display number through a pipe and then has xrandr switch on the second output. The object exists
 * before the first step that needs undoing, so a later failure in start() destroys it, and the
 * destructor stops the process and removes the folder. run_with_display waits for its program to
 * end, which keeps the xrandr steps in order.
 */
#include "support/dummy_xorg.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace tawnlit::testing_support {
namespace {

using namespace std::chrono_literals;

// The modeline has to fit the monitor's ranges: 83.50 MHz over 1680 dots a line is about 49.7 kHz,
// and over 831 lines about 59.8 Hz.
constexpr const char* xorg_config = R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1280x800" 83.50 1280 1352 1480 1680 800 803 809 831
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x800"
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
)";

// The first path that this process may execute wins; an empty string means neither, and start()
// turns that into its error.
std::string find_xorg() {
    for (const char* candidate : {"/usr/lib/xorg/Xorg", "/usr/bin/Xorg"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

// Keeps the last 1500 bytes, so a log of 2000 loses its first 500. A file that cannot be opened
// gives an empty string, which lets start() join both logs without checking that they exist.
std::string tail_of(const std::filesystem::path& log) {
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
}

// The pointers lead into the caller's strings, so these must outlive the result and stay unchanged
// while it is used. The closing null is how the spawn functions find the end of the list.
std::vector<char*> c_arguments(std::vector<std::string>& arguments) {
    std::vector<char*> out;
    for (std::string& argument : arguments) out.push_back(argument.data());
    out.push_back(nullptr);
    return out;
}

// Waits up to `limit` for the process to end; true when it did.
bool reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the process still runs. ECHILD means there is no
        // such child left to wait for, which counts as ended.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace

std::expected<std::unique_ptr<DummyXorg>, std::string> DummyXorg::start() {
    const std::string xorg = find_xorg();
    if (xorg.empty()) return std::unexpected(std::string("Xorg is not installed"));

    std::unique_ptr<DummyXorg> server(new DummyXorg());
    // mkdtemp replaces the six X's in place, so the path has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tawnlit-xorg-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::string("no temporary folder"));
    // Set only once the folder exists; until then the empty path tells the destructor that there
    // is nothing to remove.
    server->dir_ = pattern;
    const auto config = server->dir_ / "xorg.conf";
    // Stays empty: given with -configdir, it takes the place of the default folder of
    // configuration snippets.
    const auto config_dir = server->dir_ / "xorg.conf.d";
    const auto log = server->dir_ / "Xorg.log";
    std::filesystem::create_directory(config_dir);
    // The temporary stream closes at the end of this statement, so the configuration is written
    // out before the server is spawned.
    std::ofstream(config) << xorg_config;

    int ready[2];
    if (pipe(ready) != 0) return std::unexpected(std::string("no pipe"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (server->dir_ / "Xorg.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Has to follow the opening of descriptor 1, so that errors land in Xorg.out too.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The read end first: it may be the very descriptor 3 that the server writes to.
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    // Descriptor 3 is the number passed with -displayfd. If pipe() gave 3 and 4, the close above
    // frees 3 and 4 is then copied onto it; in the other order the close would hit the copy.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    std::vector<std::string> arguments{xorg,         "-config",   config.string(), "-configdir",
                                       config_dir.string(), "-noreset", "-nolisten", "tcp",
                                       "-logfile",   log.string(), "-displayfd", "3"};
    auto argv = c_arguments(arguments);
    const int spawned = posix_spawn(&server->pid_, xorg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With our copy of the write end closed, a server that dies causes an end of file on the pipe
    // instead of a wait for the full 30 seconds.
    close(ready[1]);
    if (spawned != 0) {
        close(ready[0]);
        // A failed spawn leaves the pid unspecified, and the destructor signals any positive one.
        server->pid_ = -1;
        return std::unexpected("could not run Xorg: " + std::string(strerror(spawned)));
    }

    // The server writes its display number once it accepts connections.
    std::string number;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < give_up) {
        // Polling in slices of 100 ms lets the loop look at its deadline even when nothing
        // arrives.
        pollfd fd{ready[0], POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            char buffer[32];
            const ssize_t got = read(ready[0], buffer, sizeof(buffer));
            // Zero means the write end was closed, as when the server exits; the check for an
            // empty number below then reports it.
            if (got <= 0) break;
            number.append(buffer, static_cast<std::size_t>(got));
            // The number may arrive in pieces; the newline marks it as complete. "12\n" ends up as
            // ":12".
            if (number.find('\n') != std::string::npos) break;
        }
    }
    close(ready[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
        return std::unexpected("Xorg did not start:\n" + tail_of(server->dir_ / "Xorg.out") +
                               tail_of(log));
    }
    server->display_name_ = ":" + number;

    // DUMMY1 must know the mode before it can be switched to it, and || runs the second command
    // only if the first exited with 0.
    if (run_with_display(server->display_name_, {"xrandr", "--addmode", "DUMMY1", "1280x800"}) != 0 ||
        run_with_display(server->display_name_, {"xrandr", "--output", "DUMMY1", "--mode", "1280x800",
                                                 "--right-of", "DUMMY0"}) != 0) {
        return std::unexpected(std::string("xrandr could not enable the second output"));
    }
    // The dummy driver reports an output as connected only once it was probed;
    // a query probes them all, as a hot-plug would on real hardware.
    if (run_with_display(server->display_name_, {"xrandr", "--query"}) != 0) {
        return std::unexpected(std::string("xrandr could not query the outputs"));
    }
    return server;
}

DummyXorg::~DummyXorg() {
    // The guard matters: kill() with -1 would signal every process that this one may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // The wait also collects the exit status, so no zombie stays behind, and it lets the
        // server stop using the folder before that is removed.
        if (!reap(pid_, 5000ms)) {
            kill(pid_, SIGKILL);
            reap(pid_, 5000ms);
        }
    }
    // With an error code remove_all reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// `arguments` must hold at least the program name, since front() is taken from it.
int run_with_display(const std::string& display_name, const std::vector<std::string>& arguments) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Drops the inherited entry, as a second DISPLAY would leave it open which one the program
        // sees. WAYLAND_DISPLAY does not match, because the comparison starts at the beginning of
        // the entry.
        if (std::string_view(*entry).starts_with("DISPLAY=")) continue;
        environment.emplace_back(*entry);
    }
    environment.push_back("DISPLAY=" + display_name);
    std::vector<std::string> args = arguments;
    auto argv = c_arguments(args);
    auto envp = c_arguments(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; error messages still reach the test's own standard error.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, args.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A program ended by a signal has no exit code and gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tawnlit::testing_support
