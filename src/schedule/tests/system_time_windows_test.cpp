#include <windows.h>

#include <objbase.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "system_time.h"
#include "windows_zone_names.h"

namespace tawnlit {
namespace {

bool any_name(std::string_view name) { return !name.empty(); }

std::optional<std::string> read_in_apartment(DWORD apartment) {
    std::optional<std::string> name;
    std::thread([&] {
        const HRESULT joined = ::CoInitializeEx(nullptr, apartment);
        name = read_system_zone_name(&any_name);
        if (SUCCEEDED(joined)) {
            ::CoUninitialize();
        }
    }).join();
    return name;
}

TEST(ReadSystemZoneNameOnWindows, SameAnswerInEveryKindOfApartment) {
    // The calendar factory is looked up once and shared; a thread in a
    // single-threaded or the multithreaded apartment, or in none, uses it
    // alike, and so does the fallback to Windows' own zone name.
    std::optional<std::string> none;
    std::thread([&] { none = read_system_zone_name(&any_name); }).join();
    EXPECT_EQ(read_in_apartment(COINIT_APARTMENTTHREADED), none);
    EXPECT_EQ(read_in_apartment(COINIT_MULTITHREADED), none);
    EXPECT_EQ(read_system_zone_name(&any_name), none);
}

TEST(WindowsZoneNames, StandForTheZonesOfTheCldrTable) {
    struct Case {
        const char* windows;
        const char* zone;  // none when null
    };
    const Case cases[] = {
        {"W. Europe Standard Time", "Europe/Berlin"},
        {"Tokyo Standard Time", "Asia/Tokyo"},
        {"Eastern Standard Time", "America/New_York"},
        {"AUS Central Standard Time", "Australia/Darwin"},
        {"UTC", "Etc/GMT"},
        {"w. europe standard time", nullptr},
        {"Nowhere Standard Time", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        const std::optional<std::string_view> zone = zone_of_windows_name(c.windows);
        EXPECT_EQ(zone, c.zone != nullptr ? std::optional<std::string_view>(c.zone) : std::nullopt);
    }
    for (std::size_t i = 1; i < windows_zone_names.size(); ++i) {
        EXPECT_LT(windows_zone_names[i - 1].windows, windows_zone_names[i].windows) << "sorted, once each";
    }
}

// Set in the child process of the test below: how often it reads the zone.
constexpr wchar_t child_variable[] = L"TAWNLIT_SYSTEM_ZONE_CHILD_READS";

// Runs this program's child test with wine's log channels as given; its exit
// code and what it wrote to the standard error.
std::pair<DWORD, std::string> run_child(const std::wstring& debug) {
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tawnlit-system-zone-child.txt";
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE file = ::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    startup.hStdError = file;
    ::SetEnvironmentVariableW(L"WINEDEBUG", debug.c_str());
    ::SetEnvironmentVariableW(child_variable, L"240");
    std::wstring command = L"\"" + path + L"\" --gtest_filter=SystemZoneChild.*";
    PROCESS_INFORMATION process{};
    const BOOL started =
        ::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    ::SetEnvironmentVariableW(child_variable, nullptr);
    ::SetEnvironmentVariableW(L"WINEDEBUG", L"-all");
    ::CloseHandle(file);
    DWORD code = 1;
    if (started) {
        ::WaitForSingleObject(process.hProcess, 60'000);
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    std::ifstream in(std::filesystem::path(log), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return {code, text.str()};
}

std::size_t count_of(const std::string& text, std::string_view word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

// Under wine, which has no calendar factory, a failed look-up of the factory
// is not made again on every read (as four ticks a second would), and the
// zone comes from Windows' own name of its zone.
TEST(ReadSystemZoneNameOnWindows, LooksForTheCalendarSeldom) {
    const auto [code, output] = run_child(L"err+all,fixme-all");
    EXPECT_EQ(code, 0U) << output;
    EXPECT_NE(output.find("zone: "), std::string::npos) << output;
    EXPECT_LE(count_of(output, "RoGetActivationFactory"), 1U) << output;
}

// Run by CTest with the zone of the computer set through TZ, which wine
// gives Windows as its zone: the program's zone follows it.
TEST(SystemZoneFollows, TheZoneTheComputerIsSetTo) {
    const char* expected = std::getenv("TAWNLIT_EXPECTED_SYSTEM_ZONE");
    if (expected == nullptr) {
        GTEST_SKIP() << "run with TZ and TAWNLIT_EXPECTED_SYSTEM_ZONE set";
    }
    EXPECT_EQ(read_system_zone_name(&any_name), std::optional<std::string>(expected));
}

// Runs only in the child process of the test above.
TEST(SystemZoneChild, ReadsTheZoneAgainAndAgain) {
    const char* reads = std::getenv("TAWNLIT_SYSTEM_ZONE_CHILD_READS");
    if (reads == nullptr) {
        GTEST_SKIP() << "runs in a child process of the zone test";
    }
    std::optional<std::string> name;
    for (int i = 0; i < std::atoi(reads); ++i) {
        name = read_system_zone_name(&any_name);
    }
    ASSERT_TRUE(name.has_value());
    std::fprintf(stderr, "zone: %s\n", name->c_str());
}

}  // namespace
}  // namespace tawnlit
