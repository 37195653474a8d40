/*
 * Checks that an installer's bytes are written to a new folder under a given root and started from
 * there, and that the folder's access list lets in the current user alone. The launch tests share
 * a fixture that gives each its own root; one starts a real stub program and waits for the record
 * it leaves, the others make the folder or the start fail. The access list is checked as text and
 * as Windows parses it, without making a folder.
 */
#include "win32_installer.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tawnlit::shell {
namespace {

// Goes by the test program's own path, so the stub is found whatever the working directory is.
std::filesystem::path beside_test(const wchar_t* name) {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    return std::filesystem::path(std::wstring(own, length)).parent_path() / name;
}

// A file that cannot be opened gives an empty vector, which is why the caller checks for that
// first. Binary mode keeps line ends as they are, so that two files can be compared byte for byte.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class PrivateInstallerTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // A root per test: the stub of an earlier test may still hold its folder.
        static int run = 0;
        // The process id keeps test runs at the same time apart, the counter the tests of one run:
        // process 4242 uses names ending in -4242-1, then -4242-2.
        root_ = std::filesystem::path(temp) / (L"tawnlit-installer-test-" + std::to_wstring(GetCurrentProcessId()) +
                                               L"-" + std::to_wstring(++run));
        std::filesystem::create_directories(root_);
    }
    void TearDown() override {
        // With an error code, remove_all does not throw when a running stub still holds its
        // folder; what is left stays behind.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path root_;
};

TEST_F(PrivateInstallerTest, TheBytesRunFromANewFolderOfTheUsersOwn) {
    const auto stub = file_bytes(beside_test(L"tawnlit_win32_installer_stub.exe"));
    ASSERT_FALSE(stub.empty());
    const std::vector<std::string> arguments{"--passive", "--restart"};
    const auto launched = launch_private_installer(root_, stub, arguments);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(launched->folder.parent_path(), root_);
    EXPECT_TRUE(launched->folder.filename().wstring().starts_with(L"tawnlit-update-"));
    EXPECT_EQ(file_bytes(launched->program), stub);

    // The stub runs on its own: its record is polled for until it is whole.
    const std::filesystem::path ran = launched->folder / L"ran.txt";
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The record may be missing or half written on any pass, so the file is opened afresh each
    // time until the full line is there or 20 seconds have gone by. The check after the loop then
    // shows what was read last.
    while (line != "--passive --restart" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(ran);
        // Reading from a file that did not open leaves the string untouched, so text from an
        // earlier pass has to go first.
        line.clear();
        std::getline(in, line);
    }
    EXPECT_EQ(line, "--passive --restart");

    // Wine keeps no access list of its own on a folder (it shows one made
    // from the file mode), so what the folder is given is checked below.
}

TEST(PrivateFolderAccess, OnlyTheUserGetsInAndNothingIsInherited) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Room for the TOKEN_USER structure and the SID stored behind it: 16 bytes in a 64-bit build
    // and at most 68 for the SID.
    std::vector<std::uint8_t> buffer(256);
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size));
    CloseHandle(token);
    wchar_t* sid = nullptr;
    // The SID pointer leads into the buffer, so the buffer must still be alive here, while the
    // token may already be closed.
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid));
    // One entry allows the user full access and passes it on to files and subfolders; the P shuts
    // out entries from the parent folder.
    const std::wstring expected = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    EXPECT_EQ(private_folder_sddl(), expected);

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(expected.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    // A missing list would let everyone in, and the count below reads through this pointer.
    ASSERT_NE(dacl, nullptr);
    EXPECT_EQ(dacl->AceCount, 1);
    // The list lies inside the descriptor, so this comes after the last look at it.
    LocalFree(descriptor);
}

// The parent folder does not exist, so the launch fails before any byte is written; the root must
// still be empty afterwards.
TEST_F(PrivateInstallerTest, NoFolderToWriteInStartsNothing) {
    const std::vector<std::uint8_t> bytes{'M', 'Z'};
    const auto launched = launch_private_installer(root_ / L"missing", bytes, {});
    ASSERT_FALSE(launched);
    EXPECT_TRUE(launched.error().starts_with("could not make a folder for the installer: ")) << launched.error();
    EXPECT_TRUE(std::filesystem::is_empty(root_));
}

// Here the folder can be made and the failure comes from the start itself, which the other error
// prefix shows.
TEST_F(PrivateInstallerTest, BytesThatDoNotRunAreReported) {
    const std::vector<std::uint8_t> bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'e', 'x', 'e'};
    const auto launched = launch_private_installer(root_, bytes, {});
    ASSERT_FALSE(launched);
    EXPECT_TRUE(launched.error().starts_with("could not start the installer: ")) << launched.error();
}

}  // namespace
}  // namespace tawnlit::shell
