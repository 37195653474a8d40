// The Win32 shell in a process of its own under wine with an X server: the
// tray icon in wine's notification area, clicks and the menu played with
// SendInput, the hotkey, a second start and the end of the session.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "gui_driver.h"

namespace tawnlit::shell {
namespace {

using namespace std::chrono_literals;
using testing::beside_test;
using testing::Program;
using testing::read_lines;
using testing::wait_until;

class ShellGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> run = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::filesystem::path(temp) /
                  (L"tawnlit-gui-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++run));
        std::filesystem::create_directories(folder_);
        log_ = folder_ / L"probe.log";
        SetEnvironmentVariableW(L"TAWNLIT_PROBE_LOG", log_.c_str());
    }

    void TearDown() override {
        program_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Starts the probe and waits for its setup and its icon.
    void start() {
        program_ = std::make_unique<Program>(beside_test(L"tawnlit_win32_shell_probe.exe"), L"", folder_);
        ASSERT_TRUE(program_->started());
        ASSERT_TRUE(wait_until([&] { return logged("setup done"); })) << log_text();
        ASSERT_TRUE(wait_until([] { return testing::wine_tray_icon().has_value(); }))
            << "no icon in the notification area";
    }

    [[nodiscard]] bool logged(const std::string& line) const {
        const auto lines = read_lines(log_);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    [[nodiscard]] std::size_t count(const std::string& line) const {
        const auto lines = read_lines(log_);
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    [[nodiscard]] std::string log_text() const {
        std::string text;
        for (const std::string& line : read_lines(log_)) {
            text += line + "\n";
        }
        return text;
    }

    static POINT icon_centre() {
        const RECT rect = testing::wine_tray_icon().value_or(RECT{});
        return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }

    // Opens the tray menu with the right button and picks an item with the
    // keyboard: `downs` steps from the top (the separator is stepped over).
    // Wine gives no other process the items of an open menu, so their texts
    // are checked where the menu is made (win32_tray_menu_test).
    void pick_from_menu(int downs) {
        testing::click_at(icon_centre(), true);
        ASSERT_TRUE(wait_until([] { return FindWindowW(L"#32768", nullptr) != nullptr; })) << "no menu opened";
        for (int i = 0; i < downs; ++i) {
            testing::tap(VK_DOWN);
        }
        testing::tap(VK_RETURN);
        ASSERT_TRUE(wait_until([] { return FindWindowW(L"#32768", nullptr) == nullptr ||
                                           IsWindowVisible(FindWindowW(L"#32768", nullptr)) == FALSE; }));
    }

    std::filesystem::path folder_;
    std::filesystem::path log_;
    std::unique_ptr<Program> program_;
};

TEST_F(ShellGuiTest, ALeftClickOnTheTrayIconTogglesThePanel) {
    start();
    EXPECT_TRUE(logged("create_window settings"));
    EXPECT_TRUE(logged("create_window panel"));
    testing::click_at(icon_centre());
    ASSERT_TRUE(wait_until([&] { return logged("panel.set_focus"); })) << log_text();
    EXPECT_EQ(count("icon click 0"), 1U) << log_text();  // once, on the release
    EXPECT_TRUE(logged("panel.show"));
    // Wine cannot say where the icon is (Shell_NotifyIconGetRect is not
    // implemented), so the click's point anchors the panel: wine's tray sits
    // in the top-left corner of the 1280 x 800 screen, so the panel opens
    // below the point, held 8 pixels inside the work area's left edge.
    const POINT click = icon_centre();
    EXPECT_TRUE(logged("panel.set_position 8," + std::to_string(click.y + 8))) << log_text();

    testing::click_at(icon_centre());
    ASSERT_TRUE(wait_until([&] { return logged("panel.hide"); })) << log_text();
}

TEST_F(ShellGuiTest, TheMenuOffersItsItemsInOrderAndQuitEndsWithZero) {
    start();
    constexpr const char* ids[] = {"controls", "settings", "restore", "activate"};
    for (int position = 0; position < 4; ++position) {
        SCOPED_TRACE(ids[position]);
        pick_from_menu(position + 1);
        ASSERT_TRUE(wait_until([&] { return logged(std::string("menu ") + ids[position]); })) << log_text();
    }
    // "controls" opened the panel without an anchor, at the primary monitor's
    // work-area corner (1280 x 800, 12 pixels in; the panel is 360 x 620);
    // "settings" brought that window forward.
    EXPECT_TRUE(logged("panel.set_position 908,168")) << log_text();
    EXPECT_TRUE(logged("panel.show"));
    EXPECT_TRUE(logged("settings.unminimize"));
    EXPECT_EQ(count("icon click 1"), 4U) << "each right click reaches the icon handler too";

    pick_from_menu(5);  // past the separator
    EXPECT_EQ(program_->wait_for_exit(10s), 0U);
    EXPECT_TRUE(logged("menu quit"));
    EXPECT_TRUE(logged("run_event exit"));
    EXPECT_FALSE(testing::wine_tray_icon().has_value()) << "the icon went with the program";
}

TEST_F(ShellGuiTest, WhenTheTaskbarComesBackTheIconIsAddedAgain) {
    start();
    HWND window = FindWindowW(L"app.tawnlit.desktop.tray", nullptr);
    ASSERT_NE(window, nullptr);
    // The notification area forgets the icon, as when Explorer ends.
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon));
    ASSERT_TRUE(wait_until([] { return !testing::wine_tray_icon().has_value(); }));

    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    ASSERT_TRUE(wait_until([] { return testing::wine_tray_icon().has_value(); })) << "the icon is back";
    testing::click_at(icon_centre());
    EXPECT_TRUE(wait_until([&] { return logged("panel.show"); })) << "and answers as before";
}

TEST_F(ShellGuiTest, TheShortcutReachesItsHandlerOncePerPress) {
    start();
    ASSERT_TRUE(logged("shortcut registered")) << log_text();
    testing::press_chord({VK_CONTROL, VK_MENU, VK_SHIFT, 'R'});
    ASSERT_TRUE(wait_until([&] { return logged("shortcut KeyR pressed"); })) << log_text();
    EXPECT_EQ(count("shortcut KeyR pressed"), 1U);
}

TEST_F(ShellGuiTest, AShortcutHeldElsewhereLeavesTheProgramRunningWithoutIt) {
    HWND holder = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(RegisterHotKey(holder, 7, MOD_CONTROL | MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, 'R'));
    start();
    const auto lines = read_lines(log_);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("shortcut failed: "); }))
        << log_text();
    testing::click_at(icon_centre());
    EXPECT_TRUE(wait_until([&] { return logged("panel.show"); })) << "the tray still works";
    UnregisterHotKey(holder, 7);
    DestroyWindow(holder);
}

TEST_F(ShellGuiTest, ASecondStartHandsItsCommandLineOverAndEndsWithZero) {
    start();
    const std::filesystem::path elsewhere = folder_ / L"elsewhere";
    std::filesystem::create_directories(elsewhere);
    Program second(beside_test(L"tawnlit_win32_shell_probe.exe"), L"--background \"two words\"", elsewhere);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait_for_exit(15s), 0U);
    ASSERT_TRUE(wait_until([&] { return logged("settings.set_focus"); })) << log_text();
    const auto lines = read_lines(log_);
    const auto handed = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.starts_with("second_instance "); });
    ASSERT_NE(handed, lines.end());
    EXPECT_NE(handed->find("elsewhere | "), std::string::npos) << *handed;
    EXPECT_NE(handed->find(" | --background | two words"), std::string::npos) << *handed;
    EXPECT_EQ(count("setup done"), 1U) << "the second start set nothing up";
    EXPECT_TRUE(program_->wait_for_exit(0ms) == std::nullopt) << "the first one runs on";
}

TEST_F(ShellGuiTest, TheEndOfTheSessionRunsTheExitEventAndEndsWithZero) {
    start();
    HWND window = FindWindowW(L"app.tawnlit.desktop.tray", nullptr);
    ASSERT_NE(window, nullptr);
    DWORD_PTR answer = 0;
    ASSERT_NE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer), 0);
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the program lets the session end";
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
    EXPECT_EQ(program_->wait_for_exit(10s), 0U);
    EXPECT_TRUE(logged("run_event exit")) << log_text();
}

}  // namespace
}  // namespace tawnlit::shell
