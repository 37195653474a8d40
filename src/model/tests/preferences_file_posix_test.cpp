// preferences.json where POSIX lets something other than a file stand in its
// place, and the permission bits of what a save writes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tawnlit/model/preferences_file.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;

bool known_zone(std::string_view name) { return name == "UTC"; }

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777u;
}

class PreferencesFilePosixTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tawnlit-model-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    [[nodiscard]] fs::path dir() const { return root_ / "app.tawnlit.desktop"; }
    [[nodiscard]] fs::path file() const { return dir() / "preferences.json"; }

private:
    fs::path root_;
};

TEST_F(PreferencesFilePosixTest, SomethingOtherThanAFileIsRefusedAtOnceAndLeftAlone) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& file);
    };
    const Case cases[] = {
        // Opening a FIFO for reading would wait for a writer for good.
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        // An endless device would fill memory.
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir());
        fs::create_directories(dir());
        c.make(file());
        const LoadedPreferences loaded = load_preferences(dir(), &known_zone);
        EXPECT_EQ(loaded.prefs, Preferences{});
        EXPECT_FALSE(loaded.saving_enabled);
        EXPECT_EQ(loaded.notice,
                  "Your saved settings could not be read. preferences.json is not a regular file");

        Preferences changed;
        changed.completed_setup = true;
        EXPECT_EQ(save_preferences(changed, dir(), loaded.saving_enabled), std::nullopt);
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file())));
        EXPECT_FALSE(fs::exists(dir() / "preferences.tmp"));
    }
}

TEST_F(PreferencesFilePosixTest, SavesAreReadableByTheOwnerOnly) {
    const fs::path nested = dir() / "inner";
    ASSERT_EQ(save_preferences(Preferences{}, nested, true), std::nullopt);
    EXPECT_EQ(mode_of(dir()), 0700u);
    EXPECT_EQ(mode_of(nested), 0700u);
    EXPECT_EQ(mode_of(nested / "preferences.json"), 0600u);

    // A file of an older version, and a temporary file left with wider bits,
    // do not pass those bits on.
    fs::permissions(nested / "preferences.json", fs::perms(0644));
    std::ofstream(nested / "preferences.tmp") << "left";
    fs::permissions(nested / "preferences.tmp", fs::perms(0644));
    ASSERT_EQ(save_preferences(Preferences{}, nested, true), std::nullopt);
    EXPECT_EQ(mode_of(nested / "preferences.json"), 0600u);
}

}  // namespace
}  // namespace tawnlit
