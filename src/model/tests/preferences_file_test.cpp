/*
 * These tests run the loading and saving of preferences.json against a real folder in the system's
 * temporary directory. A load yields a record, an optional notice and a flag that says whether
 * saving is allowed, and most tests hand that flag straight to the next save, because it is what
 * keeps a file that could not be read from being overwritten. Notices are mostly checked by how
 * they begin and end, since the middle comes from the operating system or the parser. Each test
 * works in a folder of its own, which does not exist until a write creates it.
 */
#include "tawnlit/model/preferences_file.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tawnlit {
namespace {

namespace fs = std::filesystem;

// Passed by address to load_preferences in place of a real zone lookup. It accepts UTC, so in the
// latitude 95 case below the zone is valid and only the latitude can get the location removed.
bool known_zone(std::string_view name) { return name == "UTC" || name == "Europe/Berlin"; }

// Binary mode keeps line ends as they are on disk, which the byte comparisons need. A file that
// cannot be opened gives an empty string, not an error.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns void because ASSERT_TRUE leaves with a plain return. A failure ends only this helper,
// and the calling test runs on. The stream closes on return, so the caller can load the file right
// away.
void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A missing fixture comes back as empty text, so the failure shows up in the comparison that uses
// it.
std::string fixture(const char* name) {
    return read_bytes(fs::path(TAWNLIT_SOURCE_DIR) / "src/model/tests/data" / name);
}

// "... (os error 13)": the system's text followed by its numeric code.
bool ends_with_os_error(std::string_view text) {
    // Works backwards from the end. For "Denied (os error 13)" the bracket goes first, then the
    // two digits, which leaves "Denied (os error " for the last check.
    if (!text.ends_with(")")) {
        return false;
    }
    text.remove_suffix(1);
    std::size_t digits = 0;
    // The cast matters: isdigit is undefined for negative char values, which bytes above 127 can
    // be.
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[text.size() - 1 - digits]))) {
        ++digits;
    }
    text.remove_suffix(digits);
    // The size must be strictly greater, so that some system text stands before the bracket: " (os
    // error 13)" alone does not pass.
    return digits > 0 && text.ends_with(" (os error ") && text.size() > std::string_view(" (os error ").size();
}

// "... at line 3 column 7".
bool ends_with_position(std::string_view text) {
    // Searching from the end skips the same words if they occur earlier, for example in text
    // quoted from the file. Once both are found the text cannot be empty, so back() is valid
    // below.
    const std::size_t at = text.rfind(" at line ");
    const std::size_t column = text.rfind(" column ");
    return at != std::string_view::npos && column != std::string_view::npos && column > at &&
           std::isdigit(static_cast<unsigned char>(text.back()));
}

// This lead is also the beginning of unparsable_lead. Matching it alone does not tell the two
// kinds of notice apart, so a test that cares must also rule out the longer one.
constexpr std::string_view unreadable_lead = "Your saved settings could not be read. ";
constexpr std::string_view unparsable_lead = "Your saved settings could not be read. They have been kept as they are. ";
constexpr std::string_view save_lead = "Could not save local settings: ";

// GoogleTest builds a new fixture object for each test, so no paths or files carry over from one
// test to another.
class PreferencesFileTest : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::random_device random;
        // The test's name helps to find a leftover folder, and the random numbers keep test
        // processes that run at the same time apart.
        root_ = fs::temp_directory_path() /
                ("tawnlit-" + std::string(test->name()) + "-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(root_);
        // Only named here, not created. The tests for a first save and for disabled saving rely on
        // its absence.
        dir_ = root_ / "app.tawnlit.desktop";
    }
    void TearDown() override {
        std::error_code ignored;
        // Gives back the permission bits a test may have taken away before the tree is removed.
        // The error_code overloads keep a file that was never written from throwing here.
        fs::permissions(file(), fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
    }

    [[nodiscard]] fs::path file() const { return dir_ / "preferences.json"; }
    [[nodiscard]] fs::path temp_file() const { return dir_ / "preferences.tmp"; }

    // Creates the folder too, so a test about a missing folder must not call it first.
    void write_file(std::string_view bytes) {
        fs::create_directories(dir_);
        write_bytes(file(), bytes);
    }

    // A record that differs from the defaults, for saves that must not land.
    static Preferences changed() {
        Preferences prefs;
        prefs.completed_setup = true;
        // Minutes after midnight: 1320 is 22:00, while the default is 1380.
        prefs.weekday_bed = 1320;
        return prefs;
    }

    fs::path root_;
    fs::path dir_;
};

TEST_F(PreferencesFileTest, NoFileGivesDefaultsAndTheFirstSaveWritesAllKeys) {
    const LoadedPreferences loaded = load_preferences(dir_, &known_zone);
    EXPECT_EQ(loaded.prefs, Preferences{});
    EXPECT_FALSE(loaded.notice);
    EXPECT_TRUE(loaded.saving_enabled);
    // Not even the folder may appear as a side effect of a load.
    EXPECT_FALSE(fs::exists(dir_)) << "loading never writes";

    EXPECT_EQ(save_preferences(loaded.prefs, dir_, loaded.saving_enabled), std::nullopt);
    // Comparing bytes also pins the key order and the layout, which comparing records would miss.
    EXPECT_EQ(read_bytes(file()), fixture("default_preferences.json"));
    EXPECT_FALSE(fs::exists(temp_file()));
}

TEST_F(PreferencesFileTest, ReadableFilesLoadNormalisedAndAreRewrittenWhole) {
    struct Case {
        const char* what;
        const char* text;
        // Turns a default record into the expected one, so each case states only what differs from
        // the defaults.
        void (*expect)(Preferences&);
    };
    // Version 5 needs no change to the expected record, because the load itself sets the version
    // back to 2. Likewise latitude 95 costs the whole location while the mode stays Sun.
    const Case cases[] = {
        {"an empty object", "{}", [](Preferences&) {}},
        {"an extra key, dropped by the next save", R"({"colourScheme": "dark", "redNight": true})",
         [](Preferences& p) { p.red_night = true; }},
        {"version 5, written back as 2", R"({"version": 5})", [](Preferences&) {}},
        {"a kelvin beyond range in manual", R"({"manual": {"kelvin": 9000, "brightness": 0.5}})",
         [](Preferences& p) { p.manual = {6500.0, 0.5, false, false}; }},
        {"a location at latitude 95, removed",
         R"({"mode": "sun", "location": {"name": "N", "latitude": 95, "longitude": 0, "timeZone": "UTC"}})",
         [](Preferences& p) { p.mode = Mode::Sun; }},
        {"values clamped by normalisation", R"({"weekdayBed": 1500, "strength": 2, "mode": "manual",
             "heldTarget": {"kelvin": 3000, "brightness": 1}})",
         [](Preferences& p) {
             // 1439 is 23:59, the last minute of a day, so 1500 is cut to it. The expected record
             // has no held target: the load must drop the one in the text, as the mode is manual.
             p.weekday_bed = 1439;
             p.strength = 1.0;
             p.mode = Mode::Manual;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(c.text);
        const LoadedPreferences loaded = load_preferences(dir_, &known_zone);
        Preferences expected;
        c.expect(expected);
        EXPECT_EQ(loaded.prefs, expected);
        EXPECT_FALSE(loaded.notice);
        EXPECT_TRUE(loaded.saving_enabled);
        EXPECT_EQ(read_bytes(file()), c.text) << "loading never writes";

        EXPECT_EQ(save_preferences(loaded.prefs, dir_, loaded.saving_enabled), std::nullopt);
        // preferences_from_text does not do the load's normalisation, so equality here shows that
        // the values on disk were already normalised.
        const auto reread = preferences_from_text(read_bytes(file()));
        ASSERT_TRUE(reread) << reread.error();
        EXPECT_EQ(*reread, expected);
        // Optional members without a value stay in the object as null, so the count is 25 in every
        // case.
        EXPECT_EQ(preferences_to_json(*reread).as_object().size(), 25U);
    }
}

TEST_F(PreferencesFileTest, BrokenFilesGiveDefaultsAndStayUntouched) {
    // The outer object is level one and the 128 arrays make it 129. The record has no key "x", so
    // the limit holds even for values that would be dropped.
    std::string deep = R"({"x": )";
    deep += std::string(128, '[') + std::string(128, ']') + "}";
    const std::string full = fixture("full_preferences.json");
    struct Case {
        const char* what;
        std::string bytes;
        std::string_view description;  // found in the notice
    };
    // 2147483648 is one more than the largest i32. In the UTF-8 case 0xC3 opens a two-byte
    // sequence, but 0x28 is not a continuation byte.
    const Case cases[] = {
        {"an empty file", "", "EOF while parsing"},
        {"only white space", " \n\t\r\n ", "EOF while parsing"},
        {"a byte-order mark", "\xEF\xBB\xBF{}", "byte-order mark"},
        {"a duplicate key", "{\n  \"mode\": \"sun\",\n  \"mode\": \"manual\"\n}", "duplicate field `mode` at line 3"},
        {"a wrong type deep inside customPresets",
         R"({"customPresets": [{"id": "a", "name": "A", "target": {"kelvin": 3000, "brightness": "dim"}}]})",
         "invalid type: string \"dim\", expected f64"},
        {"a fraction where minutes are wanted", R"({"weekdayBed": 420.0})",
         "invalid type: floating point `420.0`, expected i32"},
        {"a number beyond the i32 range", R"({"eveningTime": 2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {"129 levels of nesting", deep, "recursion limit"},
        {"invalid UTF-8", "{\"location\": {\"name\": \"K\xC3\x28ln\"}}", "UTF-8"},
        {"a truncated file", full.substr(0, full.size() / 2), "EOF while parsing"},
        {"a negative version", R"({"version": -1})", "invalid value: integer `-1`, expected u32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(c.bytes);
        const LoadedPreferences loaded = load_preferences(dir_, &known_zone);
        EXPECT_EQ(loaded.prefs, Preferences{});
        EXPECT_FALSE(loaded.saving_enabled);
        ASSERT_TRUE(loaded.notice);
        EXPECT_TRUE(loaded.notice->starts_with(unparsable_lead)) << *loaded.notice;
        // The description sits between the lead and the position, hence a search and not a
        // comparison.
        EXPECT_NE(loaded.notice->find(c.description), std::string::npos) << *loaded.notice;
        EXPECT_TRUE(ends_with_position(*loaded.notice)) << *loaded.notice;

        // With saving disabled every change stays in memory.
        EXPECT_EQ(save_preferences(changed(), dir_, loaded.saving_enabled), std::nullopt);
        EXPECT_EQ(read_bytes(file()), c.bytes);
        EXPECT_FALSE(fs::exists(temp_file()));
    }
}

TEST_F(PreferencesFileTest, AFolderInPlaceOfTheFileCannotBeRead) {
    // The inner folder makes the blocking one non-empty, and its survival is checked after the
    // save.
    fs::create_directories(file() / "inside");
    const LoadedPreferences loaded = load_preferences(dir_, &known_zone);
    EXPECT_EQ(loaded.prefs, Preferences{});
    EXPECT_FALSE(loaded.saving_enabled);
    ASSERT_TRUE(loaded.notice);
    EXPECT_TRUE(loaded.notice->starts_with(unreadable_lead)) << *loaded.notice;
    EXPECT_FALSE(loaded.notice->starts_with(unparsable_lead)) << *loaded.notice;
    // The error text and number for reading a folder differ between systems, so only their form is
    // checked.
    EXPECT_TRUE(ends_with_os_error(*loaded.notice)) << *loaded.notice;

    EXPECT_EQ(save_preferences(changed(), dir_, loaded.saving_enabled), std::nullopt);
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
    EXPECT_FALSE(fs::exists(temp_file()));
}

TEST_F(PreferencesFileTest, AFileWithoutReadPermissionCannotBeRead) {
    const std::string text = R"({"completedSetup": true})";
    write_file(text);
    fs::permissions(file(), fs::perms::none);
    // Opening may succeed where reading fails, so the probe also takes one byte. The file is not
    // empty, so EOF can only mean that the read was refused.
    if (std::ifstream probe(file(), std::ios::binary); probe.is_open() && probe.get() != EOF) {
        // Running with the right to read anything (root), or on a system whose
        // permission bits do not stop reads.
        GTEST_SKIP() << "permission bits do not stop reads here";
    }
    const LoadedPreferences loaded = load_preferences(dir_, &known_zone);
    EXPECT_EQ(loaded.prefs, Preferences{});
    EXPECT_FALSE(loaded.saving_enabled);
    ASSERT_TRUE(loaded.notice);
    EXPECT_EQ(*loaded.notice, std::string(unreadable_lead) + "Permission denied (os error 13)");

    EXPECT_EQ(save_preferences(changed(), dir_, loaded.saving_enabled), std::nullopt);
    // Without this the read below would give an empty string and the comparison would fail.
    fs::permissions(file(), fs::perms::owner_read);
    EXPECT_EQ(read_bytes(file()), text);
}

TEST_F(PreferencesFileTest, AFileAboveTheBoundIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::size_t size;
        bool read;
    };
    const Case cases[] = {
        {"exactly at the bound", max_preferences_file_bytes, true},
        {"one byte above", max_preferences_file_bytes + 1, false},
        {"far above", 4 * max_preferences_file_bytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Valid JSON padded with white space, so only the size can refuse it.
        std::string text = R"({"completedSetup": true})";
        text.resize(c.size, ' ');
        write_file(text);
        const LoadedPreferences loaded = load_preferences(dir_, &known_zone);
        EXPECT_EQ(loaded.saving_enabled, c.read);
        // The file says true and the default is false, so this flag shows whether the content was
        // used or replaced by defaults.
        EXPECT_EQ(loaded.prefs.completed_setup, c.read);
        if (c.read) {
            EXPECT_FALSE(loaded.notice);
            continue;
        }
        ASSERT_TRUE(loaded.notice);
        EXPECT_EQ(*loaded.notice, std::string(unreadable_lead) + "preferences.json is larger than " +
                                      std::to_string(max_preferences_file_bytes) + " bytes");
        EXPECT_EQ(save_preferences(changed(), dir_, loaded.saving_enabled), std::nullopt);
        EXPECT_EQ(fs::file_size(file()), c.size);
    }
}

TEST_F(PreferencesFileTest, ATemporaryFileLeftByACrashIsRemovedAndTheSettingsStay) {
    const std::string text = fixture("default_preferences.json");
    write_file(text);
    write_bytes(temp_file(), "{\n  \"version\": 2,");
    remove_unfinished_preferences_save(dir_);
    EXPECT_FALSE(fs::exists(temp_file()));
    EXPECT_EQ(read_bytes(file()), text);
    // Nothing to remove is fine, and so is a missing folder.
    remove_unfinished_preferences_save(dir_);
    remove_unfinished_preferences_save(dir_ / "missing");
}

TEST_F(PreferencesFileTest, SavingIsRepeatableAndCreatesTheFolder) {
    // Three folder levels are missing here: dir_ itself, "a" and "b".
    const fs::path nested = dir_ / "a" / "b";
    EXPECT_EQ(save_preferences(changed(), nested, true), std::nullopt);
    const std::string first = read_bytes(nested / "preferences.json");
    EXPECT_EQ(save_preferences(changed(), nested, true), std::nullopt);
    EXPECT_EQ(read_bytes(nested / "preferences.json"), first);
    EXPECT_EQ(preferences_from_text(first), changed());
    EXPECT_FALSE(fs::exists(nested / "preferences.tmp"));
}

TEST_F(PreferencesFileTest, SavingDisabledWritesNothing) {
    // No notice means only that nothing failed, not that a file was written.
    EXPECT_EQ(save_preferences(changed(), dir_, false), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(PreferencesFileTest, AFailedSaveKeepsTheOldFileAndTheNextSaveTriesAgain) {
    struct Case {
        const char* what;
        // A case may redirect config_dir to another folder. The save then goes there, and the file
        // in the usual folder must still be unchanged.
        void (*block)(const fs::path& dir, fs::path& config_dir);
        void (*unblock)(const fs::path& dir);
    };
    // Each obstacle is one that file systems refuse: a folder below a plain file, a non-empty
    // folder where the temporary file must be opened, and a non-empty folder where the final file
    // must go.
    const Case cases[] = {
        {"the folder's parent is a file",
         [](const fs::path& dir, fs::path& config_dir) {
             write_bytes(dir / "plain-file", "x");
             config_dir = dir / "plain-file" / "app";
         },
         nullptr},
        {"preferences.tmp cannot be written",
         [](const fs::path& dir, fs::path&) { fs::create_directories(dir / "preferences.tmp" / "x"); },
         [](const fs::path& dir) { fs::remove_all(dir / "preferences.tmp"); }},
        {"preferences.json cannot be replaced",
         [](const fs::path& dir, fs::path& config_dir) {
             config_dir = dir / "other";
             fs::create_directories(config_dir / "preferences.json" / "x");
         },
         nullptr},
    };
    const std::string old_text = fixture("default_preferences.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before block, which writes into the folder without creating it first.
        write_file(old_text);
        fs::path config_dir = dir_;
        c.block(dir_, config_dir);

        const std::optional<std::string> notice = save_preferences(changed(), config_dir, true);
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->starts_with(save_lead)) << *notice;
        EXPECT_TRUE(ends_with_os_error(*notice)) << *notice;
        EXPECT_EQ(read_bytes(file()), old_text);

        // Only the case that blocks the usual folder has an unblock step, so the retry runs there
        // alone.
        if (c.unblock != nullptr) {
            c.unblock(dir_);
            // A leftover preferences.tmp is simply overwritten.
            write_bytes(temp_file(), "left behind");
            EXPECT_EQ(save_preferences(changed(), dir_, true), std::nullopt);
            EXPECT_EQ(preferences_from_text(read_bytes(file())), changed());
            EXPECT_FALSE(fs::exists(temp_file()));
        }
    }
}

}  // namespace
}  // namespace tawnlit
