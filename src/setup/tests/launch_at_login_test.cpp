/*
 * Checks the text of the autostart entry for awkward program paths, and the life of the entry file
 * on disk: absent, enabled, enabled again and disabled. The files live in a temporary folder, so
 * the real login settings stay untouched.
 */
#include "tawnlit/setup/launch_at_login.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;

TEST(AutostartDesktopEntry, QuotesTheProgramAndItsArguments) {
    struct Case {
        const char* program;
        const char* exec_line;
    };
    // Two layers of escaping add up. Quoting puts a backslash before a double quote, `$`, backtick
    // or backslash, and the file's string format then doubles each backslash. So `$HOME` becomes
    // `\\$HOME`, and one backslash becomes four. A percent sign is doubled because a single one
    // starts a field code, and a line break becomes the two characters `\n`, as a real one would
    // end the key.
    const Case cases[] = {
        {"/usr/bin/tawnlit", R"(Exec="/usr/bin/tawnlit" "--background")"},
        {"/opt/My Apps/tawnlit", R"(Exec="/opt/My Apps/tawnlit" "--background")"},
        {"/home/a\"b/$HOME/`x`/tawnlit",
         R"(Exec="/home/a\\"b/\\$HOME/\\`x\\`/tawnlit" "--background")"},
        {"/home/back\\slash/tawnlit", R"(Exec="/home/back\\\\slash/tawnlit" "--background")"},
        {"/home/100%/tawnlit", R"(Exec="/home/100%%/tawnlit" "--background")"},
        {"/home/new\nline/tawnlit", R"(Exec="/home/new\nline/tawnlit" "--background")"},
    };
    const std::vector<std::string> arguments{"--background"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string entry = autostart_desktop_entry("Tawnlit", c.program, arguments);
        EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\nName=Tawnlit\n"));
        // The newlines on both sides make this match a whole line, not part of a longer one.
        EXPECT_NE(entry.find(std::string("\n") + c.exec_line + "\n"), std::string::npos) << entry;
    }
}

TEST(XdgLaunchAtLogin, TheEntryComesAndGoes) {
    testing::TempDir config;
    const fs::path autostart = config.path() / "autostart";
    const XdgLaunchAtLogin login(autostart, "app.tawnlit.desktop.desktop", "Tawnlit",
                                 "/usr/bin/tawnlit", {"--background"});
    EXPECT_EQ(login.enabled(), false);
    EXPECT_TRUE(login.disable().has_value());  // nothing to remove is fine

    ASSERT_TRUE(login.enable().has_value());
    EXPECT_EQ(login.enabled(), true);
    std::ifstream file(autostart / "app.tawnlit.desktop.desktop");
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("Exec=\"/usr/bin/tawnlit\" \"--background\"\n"), std::string::npos);
    // Exactly one file, so enabling leaves no temporary file beside the entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(autostart), fs::directory_iterator()), 1);

    ASSERT_TRUE(login.enable().has_value());  // again: still one entry
    ASSERT_TRUE(login.disable().has_value());
    EXPECT_EQ(login.enabled(), false);
}

TEST(XdgLaunchAtLogin, AFolderThatCannotBeMadeIsAnError) {
    testing::TempDir config;
    // A plain file takes the folder's name, so the folder cannot be created.
    std::ofstream(config.path() / "autostart") << "a file";
    const XdgLaunchAtLogin login(config.path() / "autostart", "app.tawnlit.desktop.desktop",
                                 "Tawnlit", "/usr/bin/tawnlit", {"--background"});
    EXPECT_FALSE(login.enable().has_value());
}

}  // namespace
}  // namespace tawnlit
