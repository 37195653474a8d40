// The Win32 adapter against what Windows answers; in CI that is wine, which
// lists one adapter with a monitor, answers the display configuration, keeps
// no gamma ramp without an X display and has no magnification.dll.
#include "windows/win32/win32_platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <future>

#include "support/printers.h"
#include "support/temp_dir.h"
#include "windows/magnification.h"
#include "windows/math/display_list.h"
#include "windows/windows_display_backend.h"

namespace tawnlit {
namespace {

// Wine's ntdll exports wine_get_version, which Windows' own does not.
bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

constexpr const char* wine_monitor =
    "\\\\?\\DISPLAY#Default_Monitor#0000&0000#{E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}";

TEST(Win32DisplayApiTest, ListsTheAttachedAdaptersWithTheirMonitors) {
    const auto api = win32::make_win32_display_api();
    const std::vector<DisplayDevice> displays = enumerate_displays(*api);
    ASSERT_FALSE(displays.empty());
    for (const DisplayDevice& display : displays) {
        SCOPED_TRACE(display.key);
        // Must stop the test on an empty name, since back() below needs a character.
        ASSERT_FALSE(display.gdi_name.empty());
        // The terminating NUL is part of the string itself, so names built by hand in these tests
        // append one as well.
        EXPECT_EQ(display.gdi_name.back(), u'\0');
        // The monitor id identifies a display; the description steps in only when there is no id.
        EXPECT_EQ(display.key, display.monitor_id.empty() ? display.description : display.monitor_id);
    }
    if (running_under_wine()) {
        ASSERT_EQ(displays.size(), 1u);
        EXPECT_EQ(displays[0], (DisplayDevice{.key = wine_monitor,
                                              .gdi_name = std::u16string(u"\\\\.\\DISPLAY1") + u'\0',
                                              .monitor_id = wine_monitor,
                                              .description = "Generic Non-PnP Monitor"}));
    }
}

TEST(Win32DisplayApiTest, NamesTheDisplaysFromTheDisplayConfiguration) {
    const auto api = win32::make_win32_display_api();
    const std::vector<DisplayInfo> displays = list_named_displays(*api);
    // Naming must neither drop nor add a display compared with the plain enumeration.
    ASSERT_EQ(displays.size(), enumerate_displays(*api).size());
    if (running_under_wine()) {
        const std::vector<DisplayInfo> expected{
            {.key = wine_monitor, .name = "Display1", .built_in = false}};
        EXPECT_EQ(displays, expected);
    }
}

TEST(Win32DisplayApiTest, OpensADeviceContextForEachDisplay) {
    const auto api = win32::make_win32_display_api();
    for (const DisplayDevice& display : enumerate_displays(*api)) {
        ScopedDc dc = open_display_dc(*api, display.gdi_name);
        EXPECT_TRUE(dc);
        GammaRamp ramp{};
        // The ramp is read only if the context opened; otherwise `read` is simply false.
        const bool read = dc && api->get_device_gamma_ramp(dc.get(), ramp);
        if (running_under_wine()) {
            EXPECT_FALSE(read);  // no X display, no gamma
        }
    }
    // An unknown adapter name yields an empty context that tests false.
    EXPECT_FALSE(open_display_dc(*api, std::u16string(u"\\\\.\\NO-SUCH-DISPLAY") + u'\0'));
}

TEST(Win32MagnificationTest, WithoutTheLibraryTheApiIsUnavailable) {
    if (!running_under_wine()) GTEST_SKIP() << "Windows has magnification.dll";
    auto handle = start_magnification(win32::make_win32_magnification_api(),
                                      std::make_shared<SteadyWaitClock>());
    // Has to be an ASSERT, because error() may be called only when there is no value.
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(), "the Magnification API is unavailable (Module not found.)");
}

TEST(Win32MagnificationTest, TheBackendFallsBackToTheUnavailableOneUnderWine) {
    if (!running_under_wine()) GTEST_SKIP() << "only wine lacks both methods";
    // Declared before the backend, so the folder is removed only after the backend is gone.
    testing_support::TempDir dir;
    auto backend = start_display_backend(dir.path() / "display", true);
    // The note joins the reasons of both methods, the Magnification API first and gamma ramps
    // second.
    const std::string reason =
        "Tawnlit can't change the screen colors on this computer: the Magnification API is "
        "unavailable (Module not found.), and gamma ramps are unavailable (Windows did not allow "
        "reading any display's gamma ramp.).";
    EXPECT_EQ(backend->capabilities().method, ColorMethod::Unsupported);
    EXPECT_EQ(backend->capabilities().note, reason);
    EXPECT_TRUE(backend->displays().empty());
}

TEST(Win32MagnificationTest, TheThreadQueueTellsWakeUpsFromOtherMessages) {
    const auto api = win32::make_win32_magnification_api();
    // Hands over the thread id and at the same time signals that the queue exists: it is set only
    // after create_thread_queue(), and Windows refuses messages posted to a thread without a
    // queue.
    std::promise<DWORD> id;
    std::vector<ThreadMessage> taken;
    std::string error_text;
    std::thread thread([&] {
        auto queue = api->create_thread_queue();
        // The last error is kept per thread, so it has to be set here, right before the text is
        // made.
        SetLastError(ERROR_ACCESS_DENIED);
        error_text = system_error_text(*queue);
        id.set_value(queue->current_thread_id());
        for (;;) {
            const ThreadMessage message = queue->get_message();
            taken.push_back(message);
            if (message == ThreadMessage::Other) queue->dispatch_message();
            // Quit is the only way out of the loop; without it the join below would never return.
            if (message == ThreadMessage::Quit) break;
        }
    });
    const DWORD thread_id = id.get_future().get();
    // All three are posted from this one thread, so they are expected in the same order.
    api->post_wake(thread_id);
    ASSERT_TRUE(PostThreadMessageW(thread_id, WM_USER + 7, 0, 0));
    ASSERT_TRUE(PostThreadMessageW(thread_id, WM_QUIT, 0, 0));
    // After the join `taken` and `error_text` can be read without a lock.
    thread.join();
    EXPECT_EQ(taken, (std::vector<ThreadMessage>{ThreadMessage::Wake, ThreadMessage::Other,
                                                 ThreadMessage::Quit}));
    EXPECT_FALSE(error_text.empty());
    // Windows ends its system messages with a line break, which must have been trimmed.
    EXPECT_NE(error_text.back(), '\n');
}

// The real message loop with a colour effect that always works: the thread
// body, the wake-ups and the answers over Windows' own thread queue.
class AcceptingEffect final : public MagnificationApi {
public:
    // Passes message and error calls on to the real queue and replaces only the colour effect
    // calls, which always succeed. It refers to its owner, which therefore has to outlive it.
    class Thread final : public MagnificationThreadApi {
    public:
        Thread(std::unique_ptr<MagnificationThreadApi> real, AcceptingEffect& owner)
            : real_(std::move(real)), owner_(owner) {}
        std::uint32_t current_thread_id() override { return real_->current_thread_id(); }
        bool mag_initialize() override { return true; }
        bool mag_set_fullscreen_color_effect(const ColorMatrix& matrix) override {
            // Effects are set on the magnification thread while the test reads them from its own,
            // hence the lock.
            std::lock_guard lock(owner_.mutex);
            owner_.effects.push_back(matrix);
            return true;
        }
        void mag_uninitialize() override {}
        ThreadMessage get_message() override { return real_->get_message(); }
        void dispatch_message() override { real_->dispatch_message(); }
        std::uint32_t last_error() override { return real_->last_error(); }
        std::u16string format_message(std::uint32_t hresult) override {
            return real_->format_message(hresult);
        }

    private:
        std::unique_ptr<MagnificationThreadApi> real_;
        AcceptingEffect& owner_;
    };

    std::expected<std::thread, std::string> start_thread(std::string_view name,
                                                         std::move_only_function<void()> body) override {
        return real_->start_thread(name, std::move(body));
    }
    std::unique_ptr<MagnificationThreadApi> create_thread_queue() override {
        // Called on the thread that will own the queue, as the real queue belongs to its creating
        // thread.
        return std::make_unique<Thread>(real_->create_thread_queue(), *this);
    }
    void post_wake(std::uint32_t thread_id) override { real_->post_wake(thread_id); }

    std::mutex mutex;
    std::vector<ColorMatrix> effects;

private:
    std::shared_ptr<MagnificationApi> real_ = win32::make_win32_magnification_api();
};

// Two equal requests both succeed but set the effect just once; stopping then sets the matrix for
// 1, 1, 1. That makes two recorded matrices, not three.
TEST(Win32MagnificationTest, RequestsTravelOverTheThreadsMessageQueue) {
    auto effect = std::make_shared<AcceptingEffect>();
    auto handle = start_magnification(effect, std::make_shared<SteadyWaitClock>());
    ASSERT_TRUE(handle.has_value()) << handle.error();
    EXPECT_TRUE(send_color_request(*handle, 0.9, 0.7, 0.5).has_value());
    EXPECT_TRUE(send_color_request(*handle, 0.9, 0.7, 0.5).has_value());
    // Comes before the comparison, because the second expected matrix is recorded only by
    // stopping.
    stop_magnification(*handle);
    std::lock_guard lock(effect->mutex);
    EXPECT_EQ(effect->effects, (std::vector<ColorMatrix>{build_color_matrix(0.9, 0.7, 0.5),
                                                         build_color_matrix(1, 1, 1)}));
}

}  // namespace
}  // namespace tawnlit
