// tawnlit.exe under wine with an X server of its own: its tray icon in wine's
// notification area, the session marker, the shortcut and the tray menu
// played with SendInput, a second start, the end of the session, and the
// notice that the pages need the WebView2 Runtime, which wine does not have.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "gui_driver.h"

namespace tawnlit::shell {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::wait_until;

// Set by main before the tests run; start() fails the test while it is empty.
std::filesystem::path program_exe;  // from --program=

// Gives an empty string for a file that does not exist yet, so callers can poll with it. Binary
// mode keeps the line ends as written, which the exact comparison of the preferences depends on.
std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path roaming_folder() {
    PWSTR path = nullptr;
    SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
    std::filesystem::path roaming(path != nullptr ? path : L"");
    // The shell allocates the string, so it is released here after the path has taken its copy;
    // CoTaskMemFree accepts null.
    CoTaskMemFree(path);
    return roaming;
}

// Whether the screen's gamma ramp is the identity, when wine gives one.
std::optional<bool> gamma_is_identity() {
    HDC screen = GetDC(nullptr);
    WORD ramp[3][256];
    const BOOL read = GetDeviceGammaRamp(screen, ramp);
    ReleaseDC(nullptr, screen);
    if (read == FALSE) {
        return std::nullopt;
    }
    for (int channel = 0; channel < 3; ++channel) {
        for (int i = 0; i < 256; ++i) {
            // Ramp entries have 16 bits, and comparing the high byte accepts both usual ways to
            // write the identity: for i = 128, 0x8000 and 0x8080 both give 128.
            if (ramp[channel][i] / 256 != i) {
                return false;
            }
        }
    }
    return true;
}

class ProgramGuiTest : public ::testing::Test {
protected:
    // Each test begins without preferences or a marker left by an earlier one. A test that wants a
    // finished setup calls write_preferences before start.
    void SetUp() override {
        folder_ = roaming_folder() / L"app.tawnlit.desktop";
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void TearDown() override { program_.reset(); }

    void write_preferences(const std::string& text) {
        std::filesystem::create_directories(folder_);
        // The temporary stream closes at the end of the statement, so the whole text is in the
        // file before the program is started.
        std::ofstream(folder_ / L"preferences.json", std::ios::binary) << text;
    }
    [[nodiscard]] std::string preferences() const { return read_text(folder_ / L"preferences.json"); }

    // Returns once the icon is there. The marker is then checked without waiting, so the program
    // has to write it before it adds its icon.
    void start(const std::wstring& arguments) {
        ASSERT_FALSE(program_exe.empty()) << "run with --program=<tawnlit.exe>";
        program_ = std::make_unique<Program>(program_exe, arguments, program_exe.parent_path());
        ASSERT_TRUE(program_->started());
        ASSERT_TRUE(wait_until([] { return testing::wine_tray_icon().has_value(); }))
            << "no icon in the notification area";
        ASSERT_TRUE(std::filesystem::exists(folder_ / L"session.active"));
    }

    static POINT icon_centre() {
        // Without an icon the rectangle is empty and the centre is 0,0, so callers wait for the
        // icon first.
        const RECT rect = testing::wine_tray_icon().value_or(RECT{});
        return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }

    // The first Down selects the top item, so `downs` is the item's position counted from one.
    // Separators are not counted: Quit is the fifth item although a separator stands before it.
    static void pick_from_menu(int downs) {
        testing::click_at(icon_centre(), true);
        // #32768 is the window class of popup menus. Keys sent before the menu is open would go to
        // whatever has the focus.
        ASSERT_TRUE(wait_until([] { return FindWindowW(L"#32768", nullptr) != nullptr; })) << "no menu opened";
        for (int i = 0; i < downs; ++i) {
            testing::tap(VK_DOWN);
        }
        testing::tap(VK_RETURN);
    }

    // Polls, because another process writes the file some time after the key or click. The text
    // must match the file's spacing, with one space after the colon.
    void expect_preference(const std::string& text) {
        EXPECT_TRUE(wait_until([&] { return preferences().find(text) != std::string::npos; }))
            << "wanted " << text << " in\n" << preferences();
    }

    std::filesystem::path folder_;
    std::unique_ptr<Program> program_;
};

// Written in the layout the program is expected to save, so that expect_preference finds its keys
// and the second-start test can compare the file byte for byte.
const std::string completed_and_active =
    "{\n  \"completedSetup\": true,\n  \"mode\": \"manual\",\n  \"pausedUntilResume\": false\n}";

TEST_F(ProgramGuiTest, AFirstStartShowsTheIconAndTheEndOfTheSessionRemovesTheMarker) {
    start(L"--background");
    // Without the WebView2 Runtime the settings window of a first start and
    // the panel of a click give the runtime's notice; the program runs on.
    testing::click_at(icon_centre());
    // No exit code within the second means that the process is still running.
    EXPECT_EQ(program_->wait_for_exit(1s), std::nullopt) << "the program runs on";
    EXPECT_FALSE(std::filesystem::exists(folder_ / L"preferences.json")) << "a fresh start saves nothing";

    HWND window = FindWindowW(L"app.tawnlit.desktop.tray", nullptr);
    ASSERT_NE(window, nullptr);
    DWORD_PTR answer = 0;
    // Plays what Windows does at sign-out: it first asks with WM_QUERYENDSESSION, then confirms
    // with WM_ENDSESSION and TRUE. The timeout keeps a hanging program from blocking the test.
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
    EXPECT_EQ(program_->wait_for_exit(10s), 0U);
    EXPECT_FALSE(std::filesystem::exists(folder_ / L"session.active"));
}

TEST_F(ProgramGuiTest, TheShortcutAndTheMenuRestoreAndActivateAndQuitEndsTheSession) {
    write_preferences(completed_and_active);
    start(L"--background");

    testing::press_chord({VK_CONTROL, VK_MENU, VK_SHIFT, 'R'});
    expect_preference("\"pausedUntilResume\": true");
    if (const auto identity = gamma_is_identity()) {
        // An unreadable ramp gives nullopt, which does not equal true, so a failed read here polls
        // again just as a changed ramp does.
        EXPECT_TRUE(wait_until([] { return gamma_is_identity() == true; })) << "the original colours are back";
    }  // else wine gives no gamma ramp on this X server: there is nothing on screen to compare

    // Each step starts from the opposite value: the shortcut left true, Activate makes it false,
    // and Restore makes it true again. A step that did nothing would therefore run into the
    // timeout.
    pick_from_menu(4);  // "Activate"
    expect_preference("\"pausedUntilResume\": false");
    pick_from_menu(3);  // "Restore normal colors"
    expect_preference("\"pausedUntilResume\": true");

    pick_from_menu(5);  // "Quit Tawnlit", past the separator
    EXPECT_EQ(program_->wait_for_exit(10s), 0U);
    EXPECT_FALSE(std::filesystem::exists(folder_ / L"session.active"));
    EXPECT_FALSE(testing::wine_tray_icon().has_value()) << "the icon went with the program";
}

TEST_F(ProgramGuiTest, ASecondStartHandsOverAndEndsWithZero) {
    write_preferences(completed_and_active);
    start(L"--background");
    // Kept apart from program_, so the first process stays under the fixture's control while this
    // one ends.
    Program second(program_exe, L"", program_exe.parent_path());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait_for_exit(15s), 0U);
    EXPECT_EQ(program_->wait_for_exit(500ms), std::nullopt) << "the first one runs on";
    EXPECT_EQ(preferences(), completed_and_active) << "nothing was read into or saved over";
}

// Damaged zone data beside the program: it starts at once with its icon, shows
// every time in UTC and says why.
TEST_F(ProgramGuiTest, DamagedZoneDataNeitherStopsTheStartNorGoesUnsaid) {
    namespace fs = std::filesystem;
    // One way to damage the copied zone files: `make` changes the tzdata folder it is given, and
    // `reason` is the text expected on the program's standard error.
    struct Damage {
        const char* what;
        void (*make)(const fs::path& tzdata);
        const char* reason;
    };
    const Damage damages[] = {
        {"a garbage line",
         [](const fs::path& tzdata) {
             std::ofstream(tzdata / L"asia", std::ios::binary | std::ios::app) << "Zone Foo/Bar garbage here\n";
         },
         "The time-zone data file \"asia\""},
        {"a file cut off in a line",
         [](const fs::path& tzdata) {
             fs::resize_file(tzdata / L"northamerica", fs::file_size(tzdata / L"northamerica") / 2);
         },
         "The time-zone data file \"northamerica\""},
        {"a folder where a file should be",
         [](const fs::path& tzdata) {
             fs::remove(tzdata / L"europe");
             fs::create_directory(tzdata / L"europe");
         },
         "(no file \"europe\")"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        // The damage is done to a copy, so the build's own zone data stays whole for the other
        // tests. Removing the folder first clears what a run that stopped at a failed assertion
        // left behind.
        const fs::path copy = fs::temp_directory_path() / L"tawnlit-damaged-zones";
        fs::remove_all(copy);
        fs::create_directories(copy);
        for (const wchar_t* file : {L"tawnlit.exe", L"WebView2Loader.dll"}) {
            fs::copy_file(program_exe.parent_path() / file, copy / file);
        }
        fs::copy(program_exe.parent_path() / L"tzdata", copy / L"tzdata", fs::copy_options::recursive);
        damage.make(copy / L"tzdata");
        // SetUp runs once for the whole loop, so the preferences are written anew for each damage.
        write_preferences(completed_and_active);

        const fs::path log = copy / L"stderr.txt";
        const auto started = std::chrono::steady_clock::now();
        program_ = std::make_unique<Program>(copy / L"tawnlit.exe", L"--background", copy, log);
        // Waiting longer than the limit below tells a slow start from a missing icon: an icon
        // after 7 seconds passes here and fails the 5-second check.
        ASSERT_TRUE(wait_until([] { return testing::wine_tray_icon().has_value(); }, 10s)) << "no icon";
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the start was held up";
        EXPECT_TRUE(wait_until([&] { return read_text(log).find(damage.reason) != std::string::npos; }, 5s))
            << read_text(log);
        pick_from_menu(5);  // "Quit Tawnlit"
        EXPECT_EQ(program_->wait_for_exit(10s), 0U);
        // Goes before the folder is removed, since Windows does not delete a running program or a
        // file held open, and this remove_all throws on failure.
        program_.reset();
        fs::remove_all(copy);
    }
}

// The open notice about the WebView2 Runtime, none while there is none.
HWND runtime_notice() {
    HWND box = FindWindowW(L"#32770", L"Tawnlit");
    if (box == nullptr || IsWindowVisible(box) == FALSE) {
        return nullptr;
    }
    // Starts empty, so a box whose text cannot be read counts as some other message and not as the
    // notice.
    wchar_t text[1024] = L"";
    GetWindowTextW(GetDlgItem(box, 0xFFFF), text, 1024);
    return std::wstring(text).find(L"needs the Microsoft Edge WebView2 Runtime") != std::wstring::npos ? box
                                                                                                      : nullptr;
}

// Sends the box what a click on the button would send. Posting returns at once, so the test does
// not wait for the program to handle the answer.
void answer_notice(HWND box, int button) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

// https addresses go to a stand-in browser that writes what it was given to
// ran.txt in a folder of this test's own. Wine reads the classes of the
// machine's part of the registry; the prefix's own handler comes back after.
class StandInBrowser {
public:
    StandInBrowser() {
        folder_ = std::filesystem::temp_directory_path() / L"tawnlit-stand-in-browser";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const auto exe = folder_ / L"browser.exe";
        std::filesystem::copy_file(testing::beside_test(L"tawnlit_win32_installer_stub.exe"), exe);
        // Opens the key or creates it when missing. The previous command has to be read before
        // set() writes over it.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &key_, nullptr);
        wchar_t previous[1024] = L"";
        DWORD size = sizeof previous;
        // The handler's command is the key's unnamed value. The flag keeps a missing value apart
        // from an empty one, as both leave previous_ empty.
        had_previous_ = RegQueryValueExW(key_, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(previous),
                                         &size) == ERROR_SUCCESS;
        previous_ = previous;
        set(L"\"" + exe.wstring() + L"\" \"%1\"");
    }
    ~StandInBrowser() {
        // A value that did not exist before is deleted, not written back empty.
        if (had_previous_) {
            set(previous_);
        } else {
            RegDeleteValueW(key_, nullptr);
        }
        RegCloseKey(key_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy would restore the handler and close the same key a second time.
    StandInBrowser(const StandInBrowser&) = delete;
    StandInBrowser& operator=(const StandInBrowser&) = delete;

    [[nodiscard]] std::string opened() const { return read_text(folder_ / L"ran.txt"); }

private:
    void set(const std::wstring& command) const {
        // The size is in bytes and includes the closing null: with two-byte characters, a command
        // of 10 characters takes 22 bytes.
        RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }

    static constexpr const wchar_t* key_path = L"Software\\Classes\\https\\shell\\open\\command";
    std::filesystem::path folder_;
    HKEY key_ = nullptr;
    bool had_previous_ = false;
    std::wstring previous_;
};

TEST_F(ProgramGuiTest, WithoutTheWebView2RuntimeTheWindowsTellWhyAndOfferOnlyTheHttpsDownloadPage) {
    // Made before the program starts, so that no address can reach the real handler. Its
    // destructor puts that handler back even when an assertion ends the test early.
    const StandInBrowser browser;
    write_preferences(completed_and_active);
    start(L"--background");
    // Expected to time out: the full second has to pass without a notice.
    EXPECT_FALSE(wait_until([] { return runtime_notice() != nullptr; }, 1s)) << "a start at login shows nothing";

    testing::click_at(icon_centre());
    HWND box = nullptr;
    // The lambda also stores the window it found, so that the answer goes to this very box.
    ASSERT_TRUE(wait_until([&] { return (box = runtime_notice()) != nullptr; })) << "the click told nothing";
    answer_notice(box, IDNO);
    ASSERT_TRUE(wait_until([] { return runtime_notice() == nullptr; }));
    EXPECT_EQ(browser.opened(), "") << "No opens nothing";

    pick_from_menu(2);  // "Settings…"
    ASSERT_TRUE(wait_until([&] { return (box = runtime_notice()) != nullptr; })) << "Settings… told nothing";
    answer_notice(box, IDYES);
    // The browser is a process of its own, so its file can appear some time after the notice is
    // answered.
    EXPECT_TRUE(wait_until([&] { return !browser.opened().empty(); })) << "Yes opened nothing";
    EXPECT_EQ(browser.opened(), "https://developer.microsoft.com/microsoft-edge/webview2/");

    pick_from_menu(5);  // "Quit Tawnlit": the tray works on
    EXPECT_EQ(program_->wait_for_exit(10s), 0U);
}

}  // namespace
}  // namespace tawnlit::shell

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv. The prefix has 10 characters,
    // and under wine drive Z: is the Unix root, so /build/tawnlit.exe becomes
    // Z:/build/tawnlit.exe. If the option is repeated, the last one counts.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--program=")) {
            std::string path = argument.substr(10);
            // CTest names the build tree's file as the X side sees it.
            if (path.starts_with("/")) {
                path = "Z:" + path;
            }
            tawnlit::shell::program_exe = std::filesystem::path(path);
        }
    }
    return RUN_ALL_TESTS();
}
