/*
 * Checks launch at login against the real Run key of the current user. The first test switches it
 * on and off and reads the value back through a separate reader; the second plants a value of the
 * wrong type and reads it through the key object. Value names carry the process id, and each test
 * removes its value in its closing steps.
 */
#include "win32_registry.h"
#include "run_key_reader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tawnlit::shell {
namespace {

constexpr const wchar_t* run_key_path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

using testing::run_value;

TEST(Win32RunKey, LaunchAtLoginWritesAndRemovesTheRunValue) {
    // A name of this test's own, so that nothing else in the prefix is touched.
    const std::wstring name = L"Tawnlit test " + std::to_wstring(GetCurrentProcessId());
    const std::vector<std::string> background{"--background"};
    const RunKeyLaunchAtLogin login(user_run_key(), name, "C:\\Program Files\\Tawnlit\\tawnlit.exe", background);

    EXPECT_EQ(login.enabled(), false);
    ASSERT_TRUE(login.enable());
    // The path is quoted because it contains a space; the argument has none and stays bare.
    EXPECT_EQ(run_value(name), L"\"C:\\Program Files\\Tawnlit\\tawnlit.exe\" --background");
    EXPECT_EQ(login.enabled(), true);

    ASSERT_TRUE(login.disable());
    EXPECT_EQ(run_value(name), std::nullopt);
    EXPECT_EQ(login.enabled(), false);
    EXPECT_TRUE(login.disable()) << "removing it twice is no error";
}

TEST(Win32RunKey, AValueOfAnotherTypeReadsAsNoCommand) {
    const std::wstring name = L"Tawnlit number " + std::to_wstring(GetCurrentProcessId());
    const DWORD number = 7;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run_key_path, name.c_str(), REG_DWORD, &number, sizeof number),
              ERROR_SUCCESS);
    const auto key = user_run_key();
    // Reading succeeds with an empty text, which says that a value is there but holds no command.
    // No value at all reads as nullopt, as after the removal below.
    EXPECT_EQ(key->read(name).value(), std::optional<std::wstring>(L""));
    EXPECT_TRUE(key->remove(name));
    EXPECT_EQ(key->read(name).value(), std::nullopt);
}

}  // namespace
}  // namespace tawnlit::shell
