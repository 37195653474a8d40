// The platform calls that the Windows screen output is written against. The
// logic above them (display keys and names, baselines, floors, the
// magnification batch, the start and the switch of methods) is written once;
// three implementations stand behind these interfaces: the Win32 adapter, the
// X11 stand-in and the simulated display system of the tests.
//
// Each call mirrors one Windows call, with the same meaning of success and
// failure; the comments name the call. Nothing here includes <windows.h>.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// First, so that the enumerator ColorMethod::GammaRamp is declared before the
// GammaRamp type below (the other order trips -Wshadow).
#include "tawnlit/display/display_backend.h"
#include "windows/math/platform_words.h"

namespace tawnlit {

// A fixed-size UTF-16 field as Windows fills it: the text ends at the first NUL
// or at the end of the field.
template <std::size_t N>
using WideField = std::array<char16_t, N>;

// The gamma ramp of one display as GDI keeps it: 256 entries of red, then of
// green, then of blue. The same layout that GetDeviceGammaRamp fills.
using GammaRamp = std::array<std::uint16_t, 768>;

// The members of DISPLAY_DEVICEW that the display list reads.
struct DisplayDeviceRecord {
    WideField<32> device_name{};
    WideField<128> device_string{};
    std::uint32_t state_flags = 0;
    WideField<128> device_id{};
};

inline constexpr std::uint32_t display_device_attached_to_desktop = 0x00000001;
inline constexpr std::uint32_t display_device_mirroring_driver = 0x00000008;

// A LUID: the adapter part of a display-configuration id.
struct AdapterId {
    std::uint32_t low_part = 0;
    std::int32_t high_part = 0;
    friend bool operator==(const AdapterId&, const AdapterId&) = default;
};

// The members of DISPLAYCONFIG_PATH_INFO that the display list reads.
struct DisplayConfigPath {
    AdapterId source_adapter;
    std::uint32_t source_id = 0;
    AdapterId target_adapter;
    std::uint32_t target_id = 0;
    std::uint32_t output_technology = 0;
};

inline constexpr std::uint32_t output_technology_hd15 = 0;
inline constexpr std::uint32_t output_technology_hdmi = 5;
inline constexpr std::uint32_t output_technology_displayport_external = 10;
inline constexpr std::uint32_t output_technology_displayport_embedded = 11;
inline constexpr std::uint32_t output_technology_udi_embedded = 13;
inline constexpr std::uint32_t output_technology_internal = 0x80000000;
inline constexpr std::uint32_t output_technology_other = 0xFFFFFFFF;

struct DisplayConfigBufferSizes {
    std::uint32_t paths = 0;
    std::uint32_t modes = 0;
};

// DISPLAYCONFIG_SOURCE_DEVICE_NAME.viewGdiDeviceName.
struct DisplayConfigSourceName {
    WideField<32> view_gdi_device_name{};
};

// The members of DISPLAYCONFIG_TARGET_DEVICE_NAME that the display list reads.
struct DisplayConfigTargetName {
    WideField<64> monitor_friendly_device_name{};
    WideField<128> monitor_device_path{};
};

// An opaque device-context handle; 0 stands for none.
using DcHandle = std::uintptr_t;

// Adapters, monitors, device contexts, gamma ramps and the display
// configuration. Called under the engine lock (or during setup before the
// engine exists), one call at a time.
class DisplayApi {
public:
    virtual ~DisplayApi() = default;

    // EnumDisplayDevicesW(NULL, index, cb = 840, flags 0): nothing when the call fails.
    [[nodiscard]] virtual std::optional<DisplayDeviceRecord> enum_adapter(std::uint32_t index) = 0;
    // EnumDisplayDevicesW(adapter, 0, cb = 840, EDD_GET_DEVICE_INTERFACE_NAME);
    // `adapter_name` ends with a NUL.
    [[nodiscard]] virtual std::optional<DisplayDeviceRecord> enum_first_monitor(
        std::u16string_view adapter_name) = 0;

    // CreateDCW(name, name, NULL, NULL); 0 when it gave 0 or INVALID_HANDLE_VALUE.
    // `gdi_name` ends with a NUL.
    [[nodiscard]] virtual DcHandle create_dc(std::u16string_view gdi_name) = 0;
    // DeleteDC.
    virtual void delete_dc(DcHandle dc) = 0;
    // GetDeviceGammaRamp into `ramp`.
    [[nodiscard]] virtual bool get_device_gamma_ramp(DcHandle dc, GammaRamp& ramp) = 0;
    // SetDeviceGammaRamp.
    [[nodiscard]] virtual bool set_device_gamma_ramp(DcHandle dc, const GammaRamp& ramp) = 0;

    // GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS): nothing unless it returned 0.
    [[nodiscard]] virtual std::optional<DisplayConfigBufferSizes> display_config_buffer_sizes() = 0;
    // QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS) into zero-filled arrays of these
    // sizes, no topology: the paths it returned, or nothing unless it returned 0.
    [[nodiscard]] virtual std::optional<std::vector<DisplayConfigPath>> query_display_config(
        DisplayConfigBufferSizes sizes) = 0;
    // DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, size 84).
    [[nodiscard]] virtual std::optional<DisplayConfigSourceName> source_name(AdapterId adapter,
                                                                             std::uint32_t id) = 0;
    // DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, size 420).
    [[nodiscard]] virtual std::optional<DisplayConfigTargetName> target_name(AdapterId adapter,
                                                                             std::uint32_t id) = 0;

    // How many times the system said that the attached displays may have
    // changed; none where it says nothing, and the list is then read afresh
    // whenever it is asked for.
    [[nodiscard]] virtual std::optional<std::uint64_t> display_change_count() { return std::nullopt; }
    // Whether that count misses no change at all, so that a list read after
    // the last notice need never be read again before the next one. Windows
    // drivers exist that send no notice; XRandR reports every change.
    [[nodiscard]] virtual bool display_changes_always_counted() { return false; }
    // The wait that brings the notices where the system sends them through a
    // descriptor (XRandR's events on the X connection); null where they come
    // otherwise (Windows counts its messages). Once it has been handed out,
    // display_change_count() leaves it to the watch's waiter to look at the
    // descriptor, and only takes what the watch noted.
    [[nodiscard]] virtual std::shared_ptr<DisplayChangeWatch> change_watch() { return nullptr; }

    // The words of the messages about these displays.
    [[nodiscard]] virtual const PlatformWords& words() const { return windows_platform_words; }
};

// MAGCOLOREFFECT.transform, row by row.
using ColorMatrix = std::array<float, 25>;

// What GetMessageW took.
enum class ThreadMessage : std::uint8_t {
    Quit,    // it returned 0 (WM_QUIT)
    Failed,  // it returned -1
    Wake,    // a thread message WM_APP
    Other,   // a message for a window, or another thread message
};

// The calls of the magnification thread; made on that thread only, by the
// object that create_thread_queue gave it.
class MagnificationThreadApi {
public:
    virtual ~MagnificationThreadApi() = default;

    // GetCurrentThreadId.
    [[nodiscard]] virtual std::uint32_t current_thread_id() = 0;
    // MagInitialize.
    [[nodiscard]] virtual bool mag_initialize() = 0;
    // MagSetFullscreenColorEffect.
    [[nodiscard]] virtual bool mag_set_fullscreen_color_effect(const ColorMatrix& matrix) = 0;
    // MagUninitialize.
    virtual void mag_uninitialize() = 0;
    // GetMessageW(&msg, NULL, 0, 0).
    [[nodiscard]] virtual ThreadMessage get_message() = 0;
    // TranslateMessage and DispatchMessageW of the message get_message took last.
    virtual void dispatch_message() = 0;
    // GetLastError.
    [[nodiscard]] virtual std::uint32_t last_error() = 0;
    // FormatMessageW(FROM_SYSTEM | IGNORE_INSERTS, code, language neutral):
    // the system's text for `hresult`, empty when it has none.
    [[nodiscard]] virtual std::u16string format_message(std::uint32_t hresult) = 0;
};

// The magnification facility as a whole: starting its thread, creating the
// thread's message queue, and waking it from any thread.
class MagnificationApi {
public:
    virtual ~MagnificationApi() = default;

    // Starts a thread with this name that runs `body`; the operating system's
    // text when it cannot.
    [[nodiscard]] virtual std::expected<std::thread, std::string> start_thread(
        std::string_view name, std::move_only_function<void()> body) = 0;
    // On the new thread, before anything else: PeekMessageW(NULL, 0, 0,
    // PM_NOREMOVE), so that the thread's queue exists.
    [[nodiscard]] virtual std::unique_ptr<MagnificationThreadApi> create_thread_queue() = 0;
    // PostThreadMessageW(thread_id, WM_APP, 0, 0); a failure is ignored.
    virtual void post_wake(std::uint32_t thread_id) = 0;

    // The words of the reason why the effect cannot be used.
    [[nodiscard]] virtual const PlatformWords& words() const { return windows_platform_words; }
};

// The clock behind the waits of 500 ms and 3 s, so that tests control time.
class WaitClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~WaitClock() = default;

    [[nodiscard]] virtual time_point now() const = 0;
    // Waits on `cv` (with `lock` held) until `done()` holds or the clock has
    // reached `deadline`; returns `done()`.
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            time_point deadline, const std::function<bool()>& done) = 0;
};

// The real clock.
class SteadyWaitClock final : public WaitClock {
public:
    [[nodiscard]] time_point now() const override { return std::chrono::steady_clock::now(); }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    time_point deadline, const std::function<bool()>& done) override {
        return cv.wait_until(lock, deadline, done);
    }
};

// Everything the screen output of one platform needs.
struct DisplayPlatform {
    std::shared_ptr<DisplayApi> displays;
    std::shared_ptr<MagnificationApi> magnification;
    std::shared_ptr<WaitClock> clock;
};

// The platform this program was built for: the Win32 adapter on Windows, the
// X11 stand-in elsewhere (chosen by the build).
[[nodiscard]] DisplayPlatform make_default_display_platform();

}  // namespace tawnlit
