// The program's own code over the Win32 adapters under wine: the launch-at-
// login switch that the settings use writes and removes the Run value, and a
// downloaded installer whose signature fails is never started.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "private_installer_launcher.h"
#include "tawnlit/commands/actions.h"
#include "tawnlit/setup/installer.h"
#include "tawnlit/config/app_config.h"
#include "win32_registry.h"
#include "run_key_reader.h"
#include "win32_shell.h"

namespace tawnlit::shell {
namespace {

using testing::run_value;

// The installer stub and tawnlit.exe are both looked up in the folder of the running test, so they
// have to be placed there before it runs.
std::filesystem::path beside_test(const wchar_t* name) {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    return std::filesystem::path(std::wstring(own, length)).parent_path() / name;
}

// The shell without its event loop, over a Run value of the test's own.
class IdleShellTest : public ::testing::Test {
private:
    // Declared ahead of `shell`: members are destroyed in reverse order, so the context whose
    // address the shell was given outlives it.
    AppContext context_;
    std::vector<std::string> background_{"--background"};

protected:
    IdleShellTest() {
        context_.package = package_info;
        context_.icons = icon_config;
        Win32ShellOptions options;
        options.context = &context_;
        // The value name and the command are fixed here, which is what lets the tests compare the
        // exact text in the registry.
        options.launch_at_login = std::make_shared<const RunKeyLaunchAtLogin>(
            user_run_key(), value_name, "C:\\Program Files\\Tawnlit\\tawnlit.exe", background_);
        shell = std::make_unique<Win32DesktopShell>(std::move(options), ProgramHooks{});
    }

    // The process id keeps parallel runs apart and the test away from the Run value of an
    // installed copy. As a member with its own initializer it is ready before the constructor body
    // uses it.
    const std::wstring value_name = L"Tawnlit switch " + std::to_wstring(GetCurrentProcessId());
    std::unique_ptr<Win32DesktopShell> shell;
};

TEST_F(IdleShellTest, TheLaunchAtLoginSwitchWritesAndRemovesTheRunValue) {
    const std::wstring& name = value_name;
    sync_launch_at_login(*shell, true);
    EXPECT_EQ(run_value(name), L"\"C:\\Program Files\\Tawnlit\\tawnlit.exe\" --background");
    sync_launch_at_login(*shell, true);  // already on: stays as it is
    EXPECT_EQ(run_value(name), L"\"C:\\Program Files\\Tawnlit\\tawnlit.exe\" --background");
    sync_launch_at_login(*shell, false);
    // No value at all is expected, not an empty one. Switching off also clears what this test put
    // into the user's real Run key.
    EXPECT_EQ(run_value(name), std::nullopt);
}

TEST_F(IdleShellTest, OnlyHttpsAddressesAreOpened) {
    // The upper-case HTTPS address is among the refused ones, so the scheme is matched by case.
    // The error text is compared whole and must stay in step with the shell's.
    for (const char* address : {"http://tawnlit.app/", "file:///C:/windows/notepad.exe", "C:\\windows\\notepad.exe",
                                "HTTPS://tawnlit.app/", ""}) {
        SCOPED_TRACE(address);
        const auto opened = shell->open_url(address);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, "only https addresses are opened");
    }
}

// Hands a real executable to the installer with signatures that must not pass, then looks for
// three signs of a start: a successful result, a call to the end-of-program callback and a file in
// the launcher's folder.
TEST(ProgramOnWin32, AnInstallerWhoseSignatureFailsIsNeverStarted) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path root =
        std::filesystem::path(temp) / (L"tawnlit-unsigned-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(root);
    // The stub writes ran.txt beside itself when it runs, so a start from inside `root` would
    // leave a trace that the emptiness check finds.
    std::ifstream in(beside_test(L"tawnlit_win32_installer_stub.exe"), std::ios::binary);
    // The braces make the end-of-stream iterator. A stub that cannot be opened gives no bytes,
    // which the next check catches before an empty installer could make the test pass for the
    // wrong reason.
    const std::vector<std::uint8_t> stub(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(stub.empty());

    const std::vector<std::string> arguments(installer_arguments.begin(), installer_arguments.end());
    for (const std::string& signature : {std::string(), std::string("bm90IGEgc2lnbmF0dXJl"),
                                        std::string("dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZQpSV1FmYWtl")}) {
        SCOPED_TRACE(signature);
        // Counted anew for each signature, as the installer's callback refers to this variable.
        int ended = 0;
        SignedUpdateInstaller installer(std::string(updater_config.public_key),
                                        std::make_shared<PrivateInstallerLauncher>(root, arguments),
                                        [&] { ++ended; });
        UpdateRecord update;
        update.version = "9.9.9";
        update.signature = signature;
        const auto installed = installer.install(update, stub);
        EXPECT_FALSE(installed);
        EXPECT_EQ(ended, 0) << "the program runs on";
        EXPECT_TRUE(std::filesystem::is_empty(root)) << "nothing was written, nothing started";
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// The shell cannot be built without a display (wine then makes no top-level
// window): the start ends with 101 and its reason, before setup writes the
// session marker.
TEST(ProgramOnWin32, AStartThatCannotBuildTheShellEndsWith101AndWritesNothing) {
    PWSTR roaming = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming), S_OK);
    const std::filesystem::path folder = std::filesystem::path(roaming) / L"app.tawnlit.desktop";
    CoTaskMemFree(roaming);
    std::error_code ignored;
    // A marker left by an earlier run would fail the last check, so the folder goes first.
    std::filesystem::remove_all(folder, ignored);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path errors =
        std::filesystem::path(temp) / (L"tawnlit-stderr-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
    // The TRUE makes the file handle inheritable. The child receives it because CreateProcessW
    // below is also told to inherit handles; without either one the child could not write to the
    // file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE error_file = CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(error_file, INVALID_HANDLE_VALUE);
    const std::filesystem::path program = beside_test(L"tawnlit.exe");
    std::wstring command_line = L"\"" + program.wstring() + L"\" --background";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // Output and errors share one file, so the reason must be the first line written to either.
    startup.hStdOutput = error_file;
    startup.hStdError = error_file;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(process.hThread);
    // The child has its own inherited copy of the handle, so closing this one does not cut off its
    // output.
    CloseHandle(error_file);
    // The exit code is meaningful after the process has ended; until then GetExitCodeProcess
    // reports STILL_ACTIVE (259).
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);

    EXPECT_EQ(status, 101U);
    std::ifstream in(errors);
    std::string line;
    std::getline(in, line);
    EXPECT_TRUE(line.starts_with("Tawnlit failed to start: ")) << line;
    EXPECT_FALSE(std::filesystem::exists(folder / L"session.active"));
    // Windows refuses to delete a file that is open without delete sharing, so the stream is
    // closed before the removal.
    in.close();
    std::filesystem::remove(errors, ignored);
}

}  // namespace
}  // namespace tawnlit::shell
