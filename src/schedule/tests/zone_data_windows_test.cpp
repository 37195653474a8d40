// The zone data that the Windows program carries in a `tzdata` folder beside
// its executable, and what happens when that folder is missing or damaged.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tawnlit/schedule/zone.h"
#include "temp_dir.h"
#include "zone_data_windows.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;

// Set in the child process that a fallback test starts: the text its zone
// layer's error must contain.
constexpr wchar_t child_variable[] = L"TAWNLIT_ZONE_DATA_CHILD_EXPECTS";

// Holds for paths longer than MAX_PATH: the buffer has 32768 wide characters, and the call returns
// the length without the terminating null, so the resize drops the unused tail.
fs::path this_program() {
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

// Found from the executable's place and not from the working directory, so the tests may be
// started anywhere.
fs::path carried_data() { return this_program().parent_path() / "tzdata"; }

// Runs a copy of this test program from `folder` with only the child test
// selected and the expected error text in its environment; its exit code.
DWORD run_child_from(const fs::path& folder, const std::wstring& expected_error) {
    // The zone data is looked for beside the executable, so a copy started in `folder` sees the
    // `tzdata` there, or none.
    const fs::path copy = folder / this_program().filename();
    fs::copy_file(this_program(), copy);
    // Quoted, because the path may hold spaces. CreateProcessW may write to its command line, so
    // it gets the string's own buffer and not a literal.
    std::wstring command = L"\"" + copy.native() + L"\" --gtest_filter=ZoneDataChild.*";
    ::SetEnvironmentVariableW(child_variable, expected_error.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With a null environment argument the child gets a copy of this process's variables, taken
    // here. The expected text must therefore be set before this call and can be cleared right
    // after it.
    const BOOL started = ::CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                          nullptr, &startup, &process);
    ::SetEnvironmentVariableW(child_variable, nullptr);
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
        // Callers expect 0, so a child that never started fails their check too.
        return 1;
    }
    ::WaitForSingleObject(process.hProcess, 60'000);
    // Stays 1 if the exit code can't be read. A child still running after the 60 seconds gives
    // STILL_ACTIVE (259), which is not 0 either.
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

TEST(ZoneData, TheCarriedDataLoadsWithItsLinks) {
    EXPECT_EQ(zone_database_error(), std::nullopt);
    // Links of the IANA text data are names of their own.
    for (const std::string_view name : {"US/Pacific", "Universal", "Asia/Calcutta"}) {
        SCOPED_TRACE(name);
        const std::optional<Zone> zone = Zone::parse(name);
        ASSERT_TRUE(zone);
        // The zone keeps the name it was asked for, not that of the link's target.
        EXPECT_EQ(zone->name(), name);
    }
    // Two empty optionals would compare equal, so this also fails if neither name parses.
    EXPECT_FALSE(Zone::parse("US/Pacific") == Zone::parse("America/Los_Angeles"));
    // Same offsets as the zone they stand for: 2025-07-01 12:00 UTC.
    const auto pacific = local_date_time(1'751'371'200.0, *Zone::parse("US/Pacific"));
    ASSERT_TRUE(pacific);
    // Daylight time is in force in July, at UTC-7: 12 - 7 = 5. Standard time, UTC-8, would give 4.
    EXPECT_EQ(pacific->hour, 5);
}

// Needs loaded data: in the fallback the system zone is UTC, and is_zone_name refuses even that
// name.
TEST(ZoneData, TheComputersZoneIsOneOfTheDatabase) { EXPECT_TRUE(is_zone_name(system_time_zone().name())); }

TEST(ZoneData, AFolderWithoutEveryFileIsRefused) {
    testing::TempDir temp;
    // Without options, fs::copy creates the target folder and copies the files directly in it, but
    // nothing from subfolders.
    fs::copy(carried_data(), temp.path() / "tzdata");
    const fs::path folder = temp.path() / "tzdata";
    // The untouched copy must pass first, so that each refusal below comes from the one file taken
    // out.
    const std::expected<std::string, std::string> complete = check_zone_data_folder(folder);
    ASSERT_TRUE(complete) << complete.error();
    EXPECT_EQ(fs::path(*complete), folder);

    for (const char* file : {"version", "europe", "windowsZones.xml", "MANIFEST"}) {
        SCOPED_TRACE(file);
        fs::copy_file(folder / file, temp.path() / file);
        fs::remove(folder / file);
        const std::expected<std::string, std::string> checked = check_zone_data_folder(folder);
        ASSERT_FALSE(checked);
        EXPECT_NE(checked.error().find(std::string("(no file \"") + file + "\")"), std::string::npos) << checked.error();
        EXPECT_NE(checked.error().find("times are shown in UTC"), std::string::npos);
        // Put back before the next round, so that only one file is absent at a time.
        fs::rename(temp.path() / file, folder / file);
    }
    EXPECT_FALSE(check_zone_data_folder(temp.path() / "absent"));
}

// Every change to the carried files is found before the tz library reads them,
// so that no damaged data can reach its error path.
TEST(ZoneData, DataThatIsNotTheBuildsIsRefused) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the folder is checked. Binary mode keeps "\n" as one byte.
    const auto append = [](const fs::path& file, const char* text) {
        std::ofstream(file, std::ios::binary | std::ios::app) << text;
    };
    // `make` gets the path of a copied `tzdata` folder and damages it in place; `reason` is a part
    // of the error that must follow.
    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    // Two forms of reason are told apart: `(no file "x")` for a file that is not there, `file "x"
    // in` for one that is there with other content. Neither text contains the other, so a case
    // can't pass with the wrong kind of refusal.
    const Damage damages[] = {
        {"a file cut off in the middle of a line",
         [](const fs::path& folder) { fs::resize_file(folder / "northamerica", fs::file_size(folder / "northamerica") / 2); },
         "file \"northamerica\" in"},
        {"a garbage line", [&](const fs::path& folder) { append(folder / "asia", "Zone Foo/Bar garbage here\n"); },
         "file \"asia\" in"},
        {"an empty file", [](const fs::path& folder) { std::ofstream(folder / "europe", std::ios::trunc).close(); },
         "file \"europe\" in"},
        {"a missing file", [](const fs::path& folder) { fs::remove(folder / "australasia"); },
         "(no file \"australasia\")"},
        {"a version file without a version",
         [](const fs::path& folder) { std::ofstream(folder / "version", std::ios::trunc).close(); },
         "file \"version\" in"},
        {"a folder where a file should be",
         [](const fs::path& folder) {
             // The name still exists afterwards, so a check for mere existence would not notice;
             // the folder has to count as a missing file.
             fs::remove(folder / "africa");
             fs::create_directory(folder / "africa");
         },
         "(no file \"africa\")"},
        {"a manifest that is not one", [&](const fs::path& folder) { append(folder / "MANIFEST", "garbage\n"); },
         "file \"MANIFEST\" in"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        // A fresh copy for each case, so that damages don't add up.
        testing::TempDir temp;
        fs::copy(carried_data(), temp.path() / "tzdata");
        damage.make(temp.path() / "tzdata");
        const std::expected<std::string, std::string> checked = check_zone_data_folder(temp.path() / "tzdata");
        ASSERT_FALSE(checked);
        EXPECT_NE(checked.error().find(damage.reason), std::string::npos) << checked.error();
        EXPECT_NE(checked.error().find("times are shown in UTC"), std::string::npos);
    }
}

// zone_database_error takes no folder, and in this process it must report the good data as loaded.
// Each broken folder is therefore tried in a child process, whose exit code 0 means that its
// checks passed.
TEST(ZoneData, AMissingOrDamagedFolderFallsBackToUtcWithItsReason) {
    {
        SCOPED_TRACE("no tzdata folder");
        testing::TempDir temp;
        // The folder holds nothing but the copied program; the file then named as missing is the
        // manifest.
        EXPECT_EQ(run_child_from(temp.path(), L"is missing or incomplete (no file \"MANIFEST\")"), 0U);
    }
    {
        SCOPED_TRACE("a version file without a version");
        testing::TempDir temp;
        fs::copy(carried_data(), temp.path() / "tzdata");
        std::ofstream(temp.path() / "tzdata" / "version", std::ios::trunc).close();
        EXPECT_EQ(run_child_from(temp.path(), L"file \"version\" in"), 0U);
    }
    {
        // Such a line once stopped the process for good inside the tz library.
        SCOPED_TRACE("a garbage line");
        testing::TempDir temp;
        fs::copy(carried_data(), temp.path() / "tzdata");
        std::ofstream(temp.path() / "tzdata" / "asia", std::ios::binary | std::ios::app) << "Zone Foo/Bar garbage here\n";
        EXPECT_EQ(run_child_from(temp.path(), L"is not the one this program was built with"), 0U);
    }
}

// Runs only in the child process of the test above.
TEST(ZoneDataChild, FallsBackToUtc) {
    // The narrow spelling of `child_variable`; the two must stay alike. With another name the
    // child would skip its checks, and a skipped test still exits with 0.
    const char* expected = std::getenv("TAWNLIT_ZONE_DATA_CHILD_EXPECTS");
    if (expected == nullptr) {
        GTEST_SKIP() << "runs in a child process of the fallback test";
    }
    const std::optional<std::string> error = zone_database_error();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(expected), std::string::npos) << *error;
    // UTC is there without the database, yet it is not a name of the database, so is_zone_name
    // refuses it below.
    EXPECT_EQ(Zone::utc().name(), "UTC");
    EXPECT_FALSE(Zone::parse("Europe/Berlin"));
    EXPECT_FALSE(is_zone_name("UTC"));
    EXPECT_EQ(system_time_zone(), Zone::utc());
    const auto local = local_date_time(1'751'371'200.0, Zone::utc());
    ASSERT_TRUE(local);
    // Conversion still works in the fallback: the instant is 12:00 UTC, and no offset is added.
    EXPECT_EQ(local->hour, 12);
}

}  // namespace
}  // namespace tawnlit
