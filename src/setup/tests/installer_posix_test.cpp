/*
 * Starts real processes through the launcher from a temporary folder and checks what the script
 * saw or which error came back. The script may still be running when the launch returns, so the
 * success test polls for a report. The script builds it under a temporary name and renames it
 * last, so a poll cannot read half of it.
 */
#include "tawnlit/setup/installer_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A file that cannot be opened reads as an empty string, so a report that does not exist yet just
// keeps the polling going.
std::string read(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits, bounded, until the file holds a complete line.
bool wait_for_line(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (read(path).ends_with('\n')) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(PosixInstallerLauncher, RunsAPrivateCopyWithTheInstallerArguments) {
    TempDir root;
    const fs::path report = root.path() / "report.txt";
    // The installer reports its arguments, its own mode and its folder's mode.
    const std::string script = "#!/bin/sh\n"
                               "printf '%s ' \"$@\" > '" + report.string() + ".tmp'\n"
                               "stat -c '%a' \"$0\" \"$(dirname \"$0\")\" | tr '\\n' ' ' >> '" +
                               report.string() + ".tmp'\n"
                               "echo >> '" + report.string() + ".tmp'\n"
                               "mv '" + report.string() + ".tmp' '" + report.string() + "'\n";
    PosixInstallerLauncher launcher(root.path(), {"--passive", "--restart"});
    const std::vector<std::uint8_t> bytes(script.begin(), script.end());
    const auto launched = launcher.launch(bytes);
    ASSERT_TRUE(launched.has_value()) << launched.error();
    ASSERT_TRUE(wait_for_line(report));
    // `printf` repeats its format for each argument, `stat` prints one mode per line, and `tr`
    // turns those two newlines into spaces. The final `echo` adds the one newline that ends the
    // wait.
    EXPECT_EQ(read(report), "--passive --restart 700 700 \n");
}

TEST(PosixInstallerLauncher, AnInstallerThatCannotRunIsAnError) {
    TempDir root;
    PosixInstallerLauncher launcher(root.path(), {"--passive", "--restart"});
    // Neither a `#!` line nor an executable header, so the system refuses to run the file, and
    // that refusal has to reach the caller.
    const std::vector<std::uint8_t> bytes{0x00, 0x01, 0x02, 0x03};
    const auto launched = launcher.launch(bytes);
    ASSERT_FALSE(launched.has_value());
    EXPECT_TRUE(launched.error().starts_with("could not start the installer: ")) << launched.error();
}

TEST(PosixInstallerLauncher, AFolderThatCannotBeMadeIsAnError) {
    TempDir root;
    // The parent folder does not exist, so the launch fails before the bytes matter.
    PosixInstallerLauncher launcher(root.path() / "missing", {});
    const std::vector<std::uint8_t> bytes{'#', '!'};
    const auto launched = launcher.launch(bytes);
    ASSERT_FALSE(launched.has_value());
    EXPECT_TRUE(launched.error().starts_with("could not make a folder for the installer: "));
}

}  // namespace
}  // namespace tawnlit
