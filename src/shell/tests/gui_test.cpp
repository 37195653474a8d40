// The real program under a virtual X server (Xvfb) with a session bus and a
// tray host (trayer) of its own, in a temporary home folder: it starts, writes
// its session marker and shows the settings window; a second start hands over
// and exits at once with status 0; the end of the session (SIGTERM) ends the
// program with status 0 and takes the marker away; the panel opens from the
// icon beside it. The program is the build made for these tests, whose update
// feed is a server of the test on this machine. No start of the program may
// write a critical warning of GTK or GDK.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_keyboard.h"
#include "gui_screen.h"
#include "update_test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace support = tawnlit::testing;

// Waits, bounded, for `done`; polls every 20 ms.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// A child process, killed and reaped on destruction unless it has ended.
class Child {
public:
    // Starts `argv` with `environment`; the child's standard output goes to
    // `stdout_fd` when given, else to /dev/null, its input comes from
    // /dev/null, and its errors go to `stderr_path` when given, else stay with
    // the test's for diagnosis.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
          std::optional<int> stdout_fd = std::nullopt, std::optional<int> keep_fd = std::nullopt,
          const std::optional<std::string>& stderr_path = std::nullopt) {
        std::vector<char*> args;
        std::vector<std::string> arg_copy = argv;
        for (auto& a : arg_copy) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env_copy = environment;
        std::vector<char*> env;
        for (auto& e : env_copy) env.push_back(e.data());
        env.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (stdout_fd) {
            posix_spawn_file_actions_adddup2(&actions, *stdout_fd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (stderr_path) {
            posix_spawn_file_actions_addopen(&actions, 2, stderr_path->c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        if (keep_fd) {
            // Passed on open, under its own number.
            posix_spawn_file_actions_adddup2(&actions, *keep_fd, *keep_fd);
        }
        const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(),
                                       env.empty() ? environ : env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            pid_ = -1;
        }
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] pid_t pid() const { return pid_; }

    // The exit status once it has ended (-1 for a signal), none while it runs.
    std::optional<int> poll() {
        if (status_ || pid_ <= 0) {
            return status_;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return status_;
    }
    std::optional<int> wait_for_end(std::chrono::milliseconds limit) {
        wait_until([&] { return poll().has_value(); }, limit);
        return poll();
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Reads one line that a child writes to the pipe (Xvfb's display number, the
// bus's address), bounded in time.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') {
                return line;
            }
            line += c;
        } else if (n == 0) {
            break;
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    return std::nullopt;
}

struct Pipe {
    std::array<int, 2> fds{-1, -1};
    Pipe() {
        if (::pipe(fds.data()) != 0) {
            fds = {-1, -1};
        }
    }
    ~Pipe() {
        for (const int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    void close_write() {
        ::close(fds[1]);
        fds[1] = -1;
    }
};

// The root window's pixels from xwd's dump: how many are not black, and how
// many of those are dark (every channel below 0x50), as the pages' own
// background is while a window without its page is white.
struct ScreenCount {
    long lit = 0;
    long dark = 0;
};

std::optional<ScreenCount> count_pixels(const std::string& display) {
    Pipe out;
    Child xwd({"xwd", "-root", "-silent", "-display", display}, {}, out.fds[1]);
    out.close_write();
    std::string dump;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(out.fds[0], buffer.data(), buffer.size());
        if (n <= 0) break;
        dump.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (xwd.wait_for_end(10s) != 0 || dump.size() < 100) {
        return std::nullopt;
    }
    const auto field = [&](std::size_t index) {
        const auto* p = reinterpret_cast<const unsigned char*>(dump.data()) + index * 4;
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    };
    const std::uint32_t header_size = field(0);
    const std::uint32_t height = field(5);
    const std::uint32_t bits_per_pixel = field(11);
    const std::uint32_t bytes_per_line = field(12);
    const std::uint32_t colours = field(19);
    const std::size_t data = header_size + std::size_t{colours} * 12;
    const std::size_t step = bits_per_pixel / 8;
    if ((step != 3 && step != 4) || dump.size() < data + std::size_t{bytes_per_line} * height) {
        return std::nullopt;
    }
    // Black is all zero whatever the byte order; any other colour is lit.
    ScreenCount count;
    for (std::size_t row = 0; row < height; ++row) {
        const std::size_t start = data + row * bytes_per_line;
        for (std::size_t i = start; i + step <= start + bytes_per_line; i += step) {
            const auto* pixel = reinterpret_cast<const unsigned char*>(dump.data()) + i;
            if ((pixel[0] | pixel[1] | pixel[2]) == 0) {
                continue;
            }
            ++count.lit;
            if (pixel[0] < 0x50 && pixel[1] < 0x50 && pixel[2] < 0x50) {
                ++count.dark;
            }
        }
    }
    return count;
}

// The settings window (920 x 700) shows its page: most of its pixels carry
// the page's dark background, which needs the page and its style sheets served
// from the embedded assets.
bool settings_page_shown(const std::string& display) {
    const auto count = count_pixels(display);
    return count && count->dark > 400'000;
}

std::string read_text(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "dbus-daemon", "xwd", "trayer"}) {
            if (!support::has_program(program)) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        char folder_template[] = "/tmp/tawnlit-gui-XXXXXX";
        ASSERT_NE(::mkdtemp(folder_template), nullptr);
        home_ = folder_template;
        fs::create_directories(home_ / "cache");

        // Xvfb picks a free display and names it on the pipe.
        Pipe display_pipe;
        xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd",
                                               std::to_string(display_pipe.fds[1]), "-screen",
                                               "0", "1280x800x24", "-nolisten", "tcp"},
                      std::vector<std::string>{}, std::nullopt, display_pipe.fds[1]);
        ASSERT_TRUE(xvfb_->started());
        const auto number = read_line(display_pipe.fds[0], 20s);
        ASSERT_TRUE(number.has_value()) << "Xvfb named no display";
        display_ = ":" + *number;

        // The services that the bus starts (the accessibility bus among them)
        // live in the test's home and display too.
        Pipe bus_pipe;
        bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                              "--print-address=" + std::to_string(bus_pipe.fds[1])},
                     session_environment(), std::nullopt, bus_pipe.fds[1]);
        ASSERT_TRUE(bus_->started());
        const auto address = read_line(bus_pipe.fds[0], 20s);
        ASSERT_TRUE(address.has_value()) << "the session bus named no address";
        bus_address_ = *address;

        // Some faults show only with the icon taken in by a tray. The tray
        // host is the rig's, not the program's: on a loaded machine one that
        // never takes the tray is started once more before the test gives up.
        for (int attempt = 0; attempt < 2 && !tray_host_ready(display_); ++attempt) {
            tray_.emplace(std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right",
                                                   "--widthtype", "request", "--height", "24"},
                          session_environment(), std::nullopt, std::nullopt,
                          (home_ / "trayer.err").string());
            ASSERT_TRUE(tray_->started());
            (void)wait_until([&] { return tray_host_ready(display_); }, 20s);
        }
        ASSERT_TRUE(tray_host_ready(display_))
            << "the tray host did not start: " << read_text(home_ / "trayer.err");
    }

    void TearDown() override {
        program_.reset();
        for (const fs::path& errors : program_errors_) {
            const std::string text = read_text(errors);
            EXPECT_EQ(text.find("Gdk-CRITICAL"), std::string::npos) << errors << ":\n" << text;
            EXPECT_EQ(text.find("Gtk-CRITICAL"), std::string::npos) << errors << ":\n" << text;
        }
        tray_.reset();
        bus_.reset();
        xvfb_.reset();
        if (!home_.empty()) {
            std::error_code ignored;
            fs::remove_all(home_, ignored);
        }
    }

    // The test's home, folders and display, without the session bus.
    [[nodiscard]] std::vector<std::string> session_environment() const {
        std::vector<std::string> env{
            "HOME=" + home_.string(),
            "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "XDG_CACHE_HOME=" + (home_ / "cache").string(),
            "XDG_DATA_HOME=" + (home_ / "data").string(),
            "XDG_RUNTIME_DIR=" + home_.string(),
            "TZ=Europe/Berlin",
            "DISPLAY=" + display_,
            "GDK_BACKEND=x11",
            "LANG=C.UTF-8",
        };
        for (const char* passed : {"PATH", "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
                                   "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(passed)) {
                env.push_back(std::string(passed) + "=" + value);
            }
        }
        return env;
    }

    [[nodiscard]] std::vector<std::string> environment() const {
        std::vector<std::string> env = session_environment();
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
        return env;
    }

    [[nodiscard]] fs::path folder() const { return home_ / "config" / "app.tawnlit.desktop"; }

    // A file of its own for the errors of one start of the program, which
    // TearDown reads.
    fs::path errors_file() {
        program_errors_.push_back(home_ / ("program-" + std::to_string(program_errors_.size()) + ".err"));
        return program_errors_.back();
    }

    // Starts the program as program_, its errors kept for TearDown.
    void start_program(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{TAWNLIT_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        program_.emplace(argv, environment(), std::nullopt, std::nullopt, errors_file().string());
        ASSERT_TRUE(program_->started());
    }

    // A second start with these arguments, which should hand over and end.
    std::optional<int> start_again(const std::vector<std::string>& argv) {
        Child again(argv, environment(), std::nullopt, std::nullopt, errors_file().string());
        EXPECT_TRUE(again.started());
        return again.wait_for_end(10s);
    }

    fs::path home_;
    std::string display_;
    std::string bus_address_;
    std::optional<Child> xvfb_;
    std::optional<Child> bus_;
    std::optional<Child> tray_;
    std::optional<Child> program_;
    std::vector<fs::path> program_errors_;
};

TEST_F(GuiTest, StartsShowsSettingsHandsASecondStartOverAndEndsCleanly) {
    start_program({});

    const fs::path marker = folder() / "session.active";
    ASSERT_TRUE(wait_until([&] { return fs::exists(marker) || program_->poll(); }, 30s))
        << "no session marker";
    ASSERT_FALSE(program_->poll().has_value()) << "the program ended during setup";

    // A first start shows the settings window, even though nothing is set up.
    EXPECT_TRUE(wait_until([&] { return settings_page_shown(display_); }, 30s))
        << "the settings page did not appear";

    // The page is the program's window, not a browser: a right click on it
    // opens no menu.
    ASSERT_EQ(shown_popups(display_), 0);
    click_at(display_, 640, 400, 3);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(shown_popups(display_), 0) << "a menu opened on the page";

    // A second start, with or without "--background", only hands over.
    for (const std::vector<std::string>& second :
         {std::vector<std::string>{TAWNLIT_PROGRAM, "--background"},
          std::vector<std::string>{TAWNLIT_PROGRAM}}) {
        EXPECT_EQ(start_again(second), 0);
    }
    EXPECT_FALSE(program_->poll().has_value());
    // Nothing was chosen, so nothing was saved.
    EXPECT_FALSE(fs::exists(folder() / "preferences.json"));

    ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
    EXPECT_EQ(program_->wait_for_end(15s), 0);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(GuiTest, AStartAtLoginAfterSetupKeepsItsSettingsAndTheShortcutRestoresColours) {
    for (const char* program : {"openssl", "minisign", "python3"}) {
        if (!support::has_program(program)) {
            GTEST_SKIP() << program << " is not installed";
        }
    }
    if (::access(TAWNLIT_SYSTEM_PYTHON, X_OK) != 0) {
        GTEST_SKIP() << TAWNLIT_SYSTEM_PYTHON << " is not installed";
    }
    // The program's feed offers 1.2.0, with an installer signed by the key of
    // the program's build and a certificate that its build trusts.
    const fs::path feed = TAWNLIT_GUI_FEED_FOLDER;
    const fs::path site = home_ / "site";
    fs::create_directories(site / "updates" / "desktop");
    const std::string signature = support::publish_installer(
        site, "tawnlit-1.2.0.run", "#!/bin/sh\n", {feed / "feed.pub", feed / "feed.key"});
    support::publish_manifest(
        site / "updates" / "desktop" / "latest.json", "1.2.0",
        "https://127.0.0.1:" + std::to_string(TAWNLIT_GUI_FEED_PORT) + "/tawnlit-1.2.0.run",
        signature, "linux-x86_64");
    const fs::path requests = home_ / "requests.log";
    const support::TestHttpsServer server(
        site, support::make_certificate(feed),
        {.port = TAWNLIT_GUI_FEED_PORT, .request_log = requests});

    fs::create_directories(folder());
    const std::string preferences =
        "{\n  \"completedSetup\": true,\n  \"mode\": \"manual\",\n"
        "  \"pausedUntilResume\": false\n}";
    std::ofstream(folder() / "preferences.json") << preferences;

    start_program({"--background"});
    const fs::path marker = folder() / "session.active";
    ASSERT_TRUE(wait_until([&] { return fs::exists(marker) || program_->poll(); }, 30s));
    ASSERT_FALSE(program_->poll().has_value());

    // The first tick after setup starts the daily check, which asks the feed.
    EXPECT_TRUE(wait_until(
        [&] {
            return read_text(requests).find("GET /updates/desktop/latest.json Tawnlit/") !=
                   std::string::npos;
        },
        30s))
        << read_text(requests);

    // A second start brings the settings window forward.
    EXPECT_EQ(start_again({TAWNLIT_PROGRAM}), 0);
    EXPECT_TRUE(wait_until([&] { return settings_page_shown(display_); }, 30s));

    // The release that the check found is in the state: the page's General
    // section, read as a screen reader reads it, offers to install it, as it
    // does only while the state holds a release on offer.
    Child reader({TAWNLIT_SYSTEM_PYTHON, TAWNLIT_PAGE_READER, "--window", "Tawnlit", "--press",
                  "General", "--expect", "Update and restart", "--timeout", "30"},
                 environment());
    ASSERT_TRUE(reader.started());
    EXPECT_EQ(reader.wait_for_end(40s), 0);
    // Loading the settings never rewrote them.
    EXPECT_EQ(read_text(folder() / "preferences.json"), preferences);

    // The shortcut, in whatever window has the focus, holds the original
    // colours until activated, which is saved. It is pressed until the
    // program has registered it.
    EXPECT_TRUE(wait_until(
        [&] {
            press_restore_shortcut(display_);
            std::this_thread::sleep_for(100ms);
            return read_text(folder() / "preferences.json").find("\"pausedUntilResume\": true") !=
                   std::string::npos;
        },
        30s))
        << read_text(folder() / "preferences.json");

    ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
    EXPECT_EQ(program_->wait_for_end(15s), 0);
    EXPECT_FALSE(fs::exists(marker));
}

// The process ids of the processes that `parent` started and that still run.
std::vector<pid_t> child_processes(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string stat = read_text(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

// The processes that `parent` started, those that they started, and so on.
std::vector<pid_t> descendant_processes(pid_t parent) {
    std::vector<pid_t> all = child_processes(parent);
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const pid_t child : child_processes(all[i])) all.push_back(child);
    }
    return all;
}

// The names of the processes that `parent` started and that still run.
std::vector<std::string> child_process_names(pid_t parent) {
    std::vector<std::string> names;
    for (const pid_t child : child_processes(parent)) {
        std::string name = read_text(fs::path("/proc") / std::to_string(child) / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    return names;
}

// A program started at login keeps no page and no web process until a window
// is shown; showing the settings window makes its page.
TEST_F(GuiTest, NoWebProcessRunsUntilAWindowIsShown) {
    fs::create_directories(folder());
    std::ofstream(folder() / "preferences.json") << R"({"completedSetup": true, "mode": "manual"})";
    start_program({"--background"});
    ASSERT_TRUE(wait_until([&] { return fs::exists(folder() / "session.active") || program_->poll(); },
                           30s));
    ASSERT_FALSE(program_->poll().has_value());
    // Long enough for a page that were made at the start to have its process.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(child_process_names(program_->pid()).empty());

    EXPECT_EQ(start_again({TAWNLIT_PROGRAM}), 0);
    EXPECT_TRUE(wait_until([&] { return settings_page_shown(display_); }, 30s));
    EXPECT_EQ(child_process_names(program_->pid()), std::vector<std::string>{"tawnlit-pages"});

    ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
    EXPECT_EQ(program_->wait_for_end(15s), 0);
}

// The pages live in a process of their own: one that ends of itself is
// started again and the shown window gets its page back; once no window has
// been shown for the page's delay, the process ends and takes the web engine
// with it, and a window shown again starts it anew.
TEST_F(GuiTest, ThePagesProcessEndsWithTheLastPageAndComesBackWhenNeeded) {
    if (::access(TAWNLIT_SYSTEM_PYTHON, X_OK) != 0) {
        GTEST_SKIP() << TAWNLIT_SYSTEM_PYTHON << " is not installed";
    }
    const auto page_reads = [&](const char* text) {
        Child reader({TAWNLIT_SYSTEM_PYTHON, TAWNLIT_PAGE_READER, "--window", "Tawnlit", "--expect", text,
                      "--timeout", "30"},
                     environment());
        return reader.started() && reader.wait_for_end(40s) == 0;
    };
    const auto pages_process = [&]() -> pid_t {
        for (const pid_t child : child_processes(program_->pid())) {
            const std::string name = read_text("/proc/" + std::to_string(child) + "/comm");
            if (name == "tawnlit-pages\n") return child;
        }
        return 0;
    };
    fs::create_directories(folder());
    std::ofstream(folder() / "preferences.json") << R"({"completedSetup": true, "mode": "manual"})";
    start_program({"--background"});
    ASSERT_TRUE(wait_until([&] { return fs::exists(folder() / "session.active") || program_->poll(); },
                           30s));
    EXPECT_EQ(start_again({TAWNLIT_PROGRAM}), 0);
    ASSERT_TRUE(page_reads("General"));
    const pid_t first = pages_process();
    ASSERT_NE(first, 0);

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_TRUE(wait_until([&] { return pages_process() != 0 && pages_process() != first; }, 30s));
    EXPECT_TRUE(page_reads("General")) << "the page did not come back";
    EXPECT_NE(read_text(program_errors_.front()).find("the web pages program ended"), std::string::npos)
        << read_text(program_errors_.front());
    ASSERT_FALSE(program_->poll().has_value());

    // Closed: the page is let go after half a minute, and with it the process.
    ASSERT_EQ(close_program_windows(display_), 1);
    EXPECT_TRUE(wait_until([&] { return descendant_processes(program_->pid()).empty(); }, 60s))
        << "the pages process outlived the last page";

    EXPECT_EQ(start_again({TAWNLIT_PROGRAM}), 0);
    EXPECT_TRUE(page_reads("General")) << "the page did not come back after the process ended";

    ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
    EXPECT_EQ(program_->wait_for_end(15s), 0);
}


// The X server going away ends the program with a word of its own; the
// session marker stays for the next start's recovery, and the web processes
// end with the program.
TEST_F(GuiTest, ALostDisplayEndsTheProgramAndItsWebProcesses) {
    start_program({});
    const fs::path marker = folder() / "session.active";
    ASSERT_TRUE(wait_until([&] { return fs::exists(marker) || program_->poll(); }, 30s));
    ASSERT_TRUE(wait_until([&] { return settings_page_shown(display_); }, 30s));
    // The pages program and the web engine's processes that it started.
    std::vector<pid_t> web_processes;
    ASSERT_TRUE(wait_until(
        [&] {
            web_processes = descendant_processes(program_->pid());
            return web_processes.size() >= 2;
        },
        30s));

    xvfb_.reset();
    EXPECT_EQ(program_->wait_for_end(15s), 1);
    EXPECT_NE(read_text(program_errors_.front()).find("the connection to the display was lost"),
              std::string::npos)
        << read_text(program_errors_.front());
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(wait_until(
        [&] {
            return std::ranges::none_of(web_processes, [](pid_t pid) {
                // Gone, or a zombie that nobody has reaped yet.
                const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
                const auto close = stat.rfind(')');
                return close != std::string::npos && stat.substr(close + 2, 1) != "Z";
            });
        },
        5s))
        << "a web process outlived the program";
}

// The panel's page as a screen reader finds it: the rectangle of its main
// landmark, the content whose height the window follows.
std::optional<ScreenRect> panel_content(const std::vector<std::string>& environment) {
    Pipe out;
    Child reader({TAWNLIT_SYSTEM_PYTHON, TAWNLIT_PAGE_READER, "--window", "Tawnlit",
                  "--measure-main", "--timeout", "5"},
                 environment, out.fds[1]);
    out.close_write();
    const auto line = read_line(out.fds[0], 10s);
    if (reader.wait_for_end(10s) != 0 || !line) return std::nullopt;
    ScreenRect rect;
    std::istringstream fields(*line);
    if (!(fields >> rect.x >> rect.y >> rect.width >> rect.height)) return std::nullopt;
    return rect;
}

// Opened from the icon of a tray at the bottom of the screen, the panel lies
// above the icon, centred on it as far as the work area allows, at least 8
// pixels inside the work area (the whole 1280 x 800 screen: no window manager
// leaves a strut), and its window is as tall as its content: also after the
// content grows or shrinks while the panel is open.
TEST_F(GuiTest, ThePanelOpensBesideTheTrayIconAndFollowsItsContent) {
    if (::access(TAWNLIT_SYSTEM_PYTHON, X_OK) != 0) {
        GTEST_SKIP() << TAWNLIT_SYSTEM_PYTHON << " is not installed";
    }
    fs::create_directories(folder());
    std::ofstream(folder() / "preferences.json") << R"({
  "completedSetup": true,
  "mode": "schedule",
  "pausedUntilResume": false,
  "location": {"name": "Berlin", "latitude": 52.52437, "longitude": 13.41053,
               "timeZone": "Europe/Berlin"}
})";
    start_program({"--background"});
    // The tray host lays a new icon out in steps (at first a sliver at the
    // screen's edge): the icon is where it stays once two looks agree.
    std::optional<ScreenRect> icon;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::optional<ScreenRect> now = embedded_tray_icon(display_);
            const bool settled = now && icon && now->x == icon->x && now->y == icon->y &&
                                 now->width == icon->width && now->height == icon->height;
            icon = now;
            if (!settled) std::this_thread::sleep_for(250ms);
            return settled && icon->width >= 16 && icon->height >= 16;
        },
        30s))
        << "the tray host shows no icon of the program";
    ASSERT_GT(icon->y, 400) << "the tray is not at the bottom";

    std::optional<ScreenRect> panel;
    std::optional<ScreenRect> content;
    const auto placed_for_its_content = [&] {
        panel = shown_panel(display_);
        content = panel_content(environment());
        if (!panel || !content) return false;
        const int centred = icon->x + icon->width / 2 - panel->width / 2;
        return std::abs(panel->height - content->height) <= 1 &&
               panel->x == std::min(std::max(centred, 8), 1280 - panel->width - 8) &&
               panel->y == icon->y - panel->height - 8 && panel->y >= 8;
    };
    const auto describe = [&] {
        std::ostringstream text;
        if (panel) text << "panel " << panel->x << "," << panel->y << " " << panel->width << "x" << panel->height;
        if (content) text << "; content " << content->height << " high";
        text << "; icon at " << icon->x << "," << icon->y;
        return text.str();
    };
    const auto click_icon = [&] {
        click_at(display_, icon->x + icon->width / 2, icon->y + icon->height / 2, 1);
    };
    const auto choose_mode = [&](const char* button, const char* saved) {
        Child reader({TAWNLIT_SYSTEM_PYTHON, TAWNLIT_PAGE_READER, "--window", "Tawnlit", "--press",
                      button, "--expect", button, "--timeout", "20"},
                     environment());
        EXPECT_EQ(reader.wait_for_end(30s), 0) << button;
        EXPECT_TRUE(wait_until(
            [&] {
                return read_text(folder() / "preferences.json").find(saved) != std::string::npos;
            },
            10s))
            << saved;
    };

    click_icon();
    EXPECT_TRUE(wait_until(placed_for_its_content, 30s)) << "opened in schedule mode: " << describe();

    struct Step {
        const char* button;
        const char* saved;
    };
    const Step steps[] = {
        {"Manual", R"("mode": "manual")"},
        {"Sun", R"("mode": "sun")"},
        {"Schedule", R"("mode": "schedule")"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        choose_mode(step.button, step.saved);
        EXPECT_TRUE(wait_until(placed_for_its_content, 30s)) << "switched while open: " << describe();
        // Closed and opened again from the icon in this mode.
        click_icon();
        EXPECT_TRUE(wait_until([&] { return !shown_panel(display_); }, 10s)) << "the panel stayed";
        click_icon();
        EXPECT_TRUE(wait_until(placed_for_its_content, 30s)) << "opened again: " << describe();
    }

    ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
    EXPECT_EQ(program_->wait_for_end(15s), 0);
}

// The web views live in a program of their own beside the executable. A
// program without it says why its windows show no page, and runs on in the
// tray: the colours, the second start and the end go on as ever.
TEST_F(GuiTest, WithoutTheWebPagesProgramTheProgramSaysSoAndRunsOn) {
    const fs::path alone = home_ / "alone";
    fs::create_directories(alone);
    const fs::path program = alone / "tawnlit";
    fs::copy_file(TAWNLIT_PROGRAM, program);
    fs::permissions(program, fs::perms::owner_all);
    const fs::path errors = errors_file();
    // A first start shows the settings window, which needs the pages program.
    program_.emplace(std::vector<std::string>{program.string()}, environment(), std::nullopt,
                     std::nullopt, errors.string());
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(wait_until([&] { return fs::exists(folder() / "session.active") || program_->poll(); },
                           30s));
    EXPECT_TRUE(wait_until(
        [&] { return read_text(errors).find("the web pages program " + (alone / "tawnlit-pages").string() +
                                          " is missing") != std::string::npos; },
        30s))
        << read_text(errors);

    EXPECT_EQ(start_again({program.string()}), 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(program_->poll().has_value()) << read_text(errors);
    EXPECT_TRUE(child_process_names(program_->pid()).empty());

    ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
    EXPECT_EQ(program_->wait_for_end(15s), 0);
}

TEST(GuiStart, WithoutADisplayTheStartFailsWithStatus101AndTouchesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> extra_environment;
    };
    const Case cases[] = {
        {"a plain start", {}},
        // The temporary folder is only needed for an update's installer; a
        // bad one must not bring the start down.
        {"a temporary folder that does not exist", {"TMPDIR=/nonexistent/tawnlit-tmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char folder_template[] = "/tmp/tawnlit-gui-XXXXXX";
        ASSERT_NE(::mkdtemp(folder_template), nullptr);
        const fs::path home = folder_template;
        std::vector<std::string> env{"HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(), "TZ=UTC"};
        if (const char* path = std::getenv("PATH")) {
            env.push_back(std::string("PATH=") + path);
        }
        env.insert(env.end(), c.extra_environment.begin(), c.extra_environment.end());
        {
            Child program({TAWNLIT_PROGRAM}, env);
            ASSERT_TRUE(program.started());
            EXPECT_EQ(program.wait_for_end(20s), 101);
        }
        EXPECT_FALSE(fs::exists(home / "config" / "app.tawnlit.desktop"));
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
}

}  // namespace
