/*
 * Turns the neutral calls of DisplayApi and MagnificationApi into Win32 calls and copies the
 * answers into the project's own records, so callers never handle Windows structures. A failed
 * system call comes back as nullopt, 0 or false. The display half keeps no state of its own: a
 * device context belongs to the caller until delete_dc. The magnification half is tied to one
 * thread, which creates its queue object, loads the library, reads messages and sets the effect
 * there, while other threads reach it only through post_wake.
 */
#include "windows/win32/win32_platform.h"

#include "tawnlit/display/display_changes.h"

#include <windows.h>
#include <magnification.h>

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace tawnlit::win32 {
namespace {

// Records are filled by copying whole fields, so the layouts must be the expected ones. For this
// structure: 4 bytes of cb, 64 of DeviceName, 256 of DeviceString, 4 of StateFlags and 256 each
// for DeviceID and DeviceKey make 840.
static_assert(sizeof(DISPLAY_DEVICEW) == 840);
static_assert(sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) == 84);
static_assert(sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420);
// Text moves between WCHAR and char16_t by memcpy, which is right only while both have the same
// width.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(sizeof(MAGCOLOREFFECT) == sizeof(ColorMatrix));

// The array reference lets the compiler deduce M, so a field of another length fails to build
// instead of being cut or overrun. The whole array is copied, with its NUL and whatever follows
// it; readers must stop at the first NUL.
template <std::size_t N, std::size_t M>
void copy_field(WideField<N>& to, const WCHAR (&from)[M]) {
    static_assert(N == M);
    std::memcpy(to.data(), from, sizeof(from));
}

std::wstring wide(std::u16string_view text) {
    std::wstring out(text.size(), L'\0');
    // The count is in bytes: a view of 13 units copies 26.
    std::memcpy(out.data(), text.data(), text.size() * sizeof(char16_t));
    // The views end with their NUL; c_str() adds one more, which is harmless.
    return out;
}

DisplayDeviceRecord record_of(const DISPLAY_DEVICEW& device) {
    DisplayDeviceRecord record;
    copy_field(record.device_name, device.DeviceName);
    copy_field(record.device_string, device.DeviceString);
    record.state_flags = device.StateFlags;
    copy_field(record.device_id, device.DeviceID);
    return record;
}

LUID luid_of(AdapterId id) {
    LUID luid{};
    luid.LowPart = id.low_part;
    luid.HighPart = id.high_part;
    return luid;
}

AdapterId adapter_of(const LUID& luid) { return {luid.LowPart, luid.HighPart}; }

// DcHandle is the HDC kept as an integer, with 0 kept free for "no context".
HDC hdc_of(DcHandle dc) { return reinterpret_cast<HDC>(dc); }

class Win32DisplayApi final : public DisplayApi {
public:
    // The shell counts WM_DISPLAYCHANGE and device changes.
    std::optional<std::uint64_t> display_change_count() override { return tawnlit::display_change_count(); }

    // Callers count index up from 0 until they get nullopt, which marks the end of the adapters.
    std::optional<DisplayDeviceRecord> enum_adapter(std::uint32_t index) override {
        DISPLAY_DEVICEW device{};
        // Windows reads cb to learn which version of the structure it was given, so it must be set
        // before the call.
        device.cb = sizeof(device);
        if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) return std::nullopt;
        return record_of(device);
    }

    std::optional<DisplayDeviceRecord> enum_first_monitor(std::u16string_view adapter_name) override {
        const std::wstring name = wide(adapter_name);
        DISPLAY_DEVICEW device{};
        device.cb = sizeof(device);
        // With an adapter name the same function lists monitors, here just index 0. The flag makes
        // DeviceID the device interface path, the same form as monitorDevicePath in target_name,
        // so the two can be matched.
        if (!EnumDisplayDevicesW(name.c_str(), 0, &device, EDD_GET_DEVICE_INTERFACE_NAME)) {
            return std::nullopt;
        }
        return record_of(device);
    }

    DcHandle create_dc(std::u16string_view gdi_name) override {
        const std::wstring name = wide(gdi_name);
        HDC dc = CreateDCW(name.c_str(), name.c_str(), nullptr, nullptr);
        // Both null and INVALID_HANDLE_VALUE become 0, so callers have a single failure value to
        // test. Any other result must go to delete_dc once.
        if (dc == nullptr || reinterpret_cast<HANDLE>(dc) == INVALID_HANDLE_VALUE) return 0;
        return reinterpret_cast<DcHandle>(dc);
    }

    void delete_dc(DcHandle dc) override { DeleteDC(hdc_of(dc)); }

    // Windows writes three channels of 256 16-bit values, red, green, then blue, straight into
    // ramp: 1536 bytes that GammaRamp has to hold.
    bool get_device_gamma_ramp(DcHandle dc, GammaRamp& ramp) override {
        return GetDeviceGammaRamp(hdc_of(dc), ramp.data()) != FALSE;
    }

    bool set_device_gamma_ramp(DcHandle dc, const GammaRamp& ramp) override {
        // SetDeviceGammaRamp takes a non-const pointer but only reads the ramp.
        GammaRamp copy = ramp;
        return SetDeviceGammaRamp(hdc_of(dc), copy.data()) != FALSE;
    }

    // First half of a pair: the sizes returned here are passed to query_display_config. The flag
    // must be the same in both calls, or the counts describe different sets of paths.
    std::optional<DisplayConfigBufferSizes> display_config_buffer_sizes() override {
        UINT32 paths = 0;
        UINT32 modes = 0;
        if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return DisplayConfigBufferSizes{paths, modes};
    }

    std::optional<std::vector<DisplayConfigPath>> query_display_config(
        DisplayConfigBufferSizes sizes) override {
        std::vector<DISPLAYCONFIG_PATH_INFO> paths(sizes.paths);
        std::vector<DISPLAYCONFIG_MODE_INFO> modes(sizes.modes);
        UINT32 path_count = sizes.paths;
        UINT32 mode_count = sizes.modes;
        // The counts go in as capacities and come back as the entries really written. If displays
        // were added since the sizes were read, the buffers are too small and the call fails, so
        // the caller gets nullopt and has to ask for the sizes again.
        if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count,
                               modes.data(), nullptr) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::vector<DisplayConfigPath> result;
        // Only the first path_count entries are filled: with room for 3 paths and 2 written, the
        // third is still zeroes and must not be reported.
        for (UINT32 i = 0; i < path_count && i < paths.size(); ++i) {
            const DISPLAYCONFIG_PATH_INFO& path = paths[i];
            result.push_back({.source_adapter = adapter_of(path.sourceInfo.adapterId),
                              .source_id = path.sourceInfo.id,
                              .target_adapter = adapter_of(path.targetInfo.adapterId),
                              .target_id = path.targetInfo.id,
                              .output_technology =
                                  static_cast<std::uint32_t>(path.targetInfo.outputTechnology)});
        }
        return result;
    }

    // A source id is unique only within its adapter, so both values must come from the same
    // DisplayConfigPath.
    std::optional<DisplayConfigSourceName> source_name(AdapterId adapter, std::uint32_t id) override {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME request{};
        request.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        request.header.size = sizeof(request);
        // Type, size, adapter and id in the header select what is asked; the answer is written
        // into the same structure behind the header.
        request.header.adapterId = luid_of(adapter);
        request.header.id = id;
        if (DisplayConfigGetDeviceInfo(&request.header) != ERROR_SUCCESS) return std::nullopt;
        DisplayConfigSourceName name;
        copy_field(name.view_gdi_device_name, request.viewGdiDeviceName);
        return name;
    }

    std::optional<DisplayConfigTargetName> target_name(AdapterId adapter, std::uint32_t id) override {
        DISPLAYCONFIG_TARGET_DEVICE_NAME request{};
        request.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
        request.header.size = sizeof(request);
        request.header.adapterId = luid_of(adapter);
        request.header.id = id;
        if (DisplayConfigGetDeviceInfo(&request.header) != ERROR_SUCCESS) return std::nullopt;
        DisplayConfigTargetName name;
        copy_field(name.monitor_friendly_device_name, request.monitorFriendlyDeviceName);
        copy_field(name.monitor_device_path, request.monitorDevicePath);
        return name;
    }
};

// The Magnification API's entry points, taken from magnification.dll, which
// not every Windows (nor every import library) has.
class MagnificationLibrary {
public:
    using Initialize = BOOL(WINAPI*)();
    using SetEffect = BOOL(WINAPI*)(PMAGCOLOREFFECT);
    using Uninitialize = BOOL(WINAPI*)();

    MagnificationLibrary() = default;
    // A copy would hold the same module handle and free it twice.
    MagnificationLibrary(const MagnificationLibrary&) = delete;
    MagnificationLibrary& operator=(const MagnificationLibrary&) = delete;
    // The three function pointers lead into this module, so none may be called after the object is
    // gone.
    ~MagnificationLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
    }

    // Leaves GetLastError set when the library or an entry point is missing.
    [[nodiscard]] bool load() {
        module_ = LoadLibraryW(L"magnification.dll");
        if (module_ == nullptr) return false;
        initialize = entry<Initialize>("MagInitialize");
        set_effect = entry<SetEffect>("MagSetFullscreenColorEffect");
        uninitialize = entry<Uninitialize>("MagUninitialize");
        // All three must be present. After a failed load some pointers may still be set, so the
        // result counts, not a single pointer.
        return initialize != nullptr && set_effect != nullptr && uninitialize != nullptr;
    }

    Initialize initialize = nullptr;
    SetEffect set_effect = nullptr;
    Uninitialize uninitialize = nullptr;

private:
    template <typename Function>
    Function entry(const char* name) {
        // GetProcAddress returns a generic function pointer; Function must match the real
        // signature and calling convention, since nothing checks it.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }
    HMODULE module_ = nullptr;
};

// Create and use this on one thread: GetMessageW reads the queue of the thread that calls it, and
// current_thread_id must name that same thread for post_wake to reach it.
class Win32MagnificationThread final : public MagnificationThreadApi {
public:
    Win32MagnificationThread() {
        MSG message;
        // A thread gets its message queue only when it first calls such a function, and
        // PostThreadMessageW fails before that. Peeking without removing creates the queue and
        // leaves any message in place, so the id can be handed out after construction.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }

    std::uint32_t current_thread_id() override { return GetCurrentThreadId(); }

    // The order matters: initialize is null until load succeeds, and the && keeps it from being
    // called otherwise.
    bool mag_initialize() override { return library_.load() && library_.initialize() != FALSE; }

    bool mag_set_fullscreen_color_effect(const ColorMatrix& matrix) override {
        if (library_.set_effect == nullptr) return false;
        MAGCOLOREFFECT effect;
        std::memcpy(&effect, matrix.data(), sizeof(effect));
        return library_.set_effect(&effect) != FALSE;
    }

    void mag_uninitialize() override {
        if (library_.uninitialize != nullptr) library_.uninitialize();
    }

    // Blocks until a message arrives and keeps it in message_ for dispatch_message.
    ThreadMessage get_message() override {
        const BOOL result = GetMessageW(&message_, nullptr, 0, 0);
        if (result == 0) return ThreadMessage::Quit;
        // Despite its type, GetMessageW has three results, so -1 needs its own test; treated as
        // true, a failure would look like a message.
        if (result == -1) return ThreadMessage::Failed;
        // Messages posted to a thread carry no window. Without the hwnd test, a WM_APP sent to
        // some window of this thread would pass for a wake.
        if (message_.hwnd == nullptr && message_.message == WM_APP) return ThreadMessage::Wake;
        return ThreadMessage::Other;
    }

    // Handles the message of the last get_message, so it must run before the next one overwrites
    // message_.
    void dispatch_message() override {
        TranslateMessage(&message_);
        DispatchMessageW(&message_);
    }

    // Read this straight after the failing call, since later Win32 calls may replace the value.
    std::uint32_t last_error() override { return GetLastError(); }

    std::u16string format_message(std::uint32_t hresult) override {
        wchar_t buffer[2048];
        // Length excludes the NUL and is 0 on failure, which gives an empty string. Inserts such
        // as %1 stay as text because no arguments are passed for them.
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           hresult, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                           static_cast<DWORD>(std::size(buffer)), nullptr);
        std::u16string text(length, u'\0');
        std::memcpy(text.data(), buffer, length * sizeof(wchar_t));
        return text;
    }

private:
    MagnificationLibrary library_;
    MSG message_{};
};

// Names the calling thread where Windows can (SetThreadDescription, Windows 10
// and later); elsewhere the thread stays unnamed.
void name_current_thread(std::string_view name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // GetModuleHandleW takes no reference on the module, so there is nothing to free.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set_description == nullptr) return;
    // Each char becomes one wchar_t without decoding, so names must be plain ASCII.
    const std::wstring wide_name(name.begin(), name.end());
    set_description(GetCurrentThread(), wide_name.c_str());
}

class Win32MagnificationApi final : public MagnificationApi {
public:
    std::expected<std::thread, std::string> start_thread(
        std::string_view name, std::move_only_function<void()> body) override {
        try {
            // The lambda owns a copy of the name, because the caller's view may end before the
            // thread runs. It is mutable because calling body needs non-const access.
            return std::thread([name = std::string(name), body = std::move(body)]() mutable {
                name_current_thread(name);
                body();
            });
        } catch (const std::system_error& error) {
            // std::thread throws when the system cannot start a thread; the caller gets that as
            // text instead. The body has been moved from by then and cannot be used for another
            // try.
            return std::unexpected(error.code().message());
        }
    }

    // Call this on the new thread itself, not on the one that starts it: the constructor creates
    // the queue of whichever thread runs it.
    std::unique_ptr<MagnificationThreadApi> create_thread_queue() override {
        return std::make_unique<Win32MagnificationThread>();
    }

    void post_wake(std::uint32_t thread_id) override {
        // get_message reports this as Wake. It carries no data, so whatever the thread should do
        // must be stored elsewhere before the post.
        PostThreadMessageW(thread_id, WM_APP, 0, 0);
    }
};

}  // namespace

std::shared_ptr<DisplayApi> make_win32_display_api() { return std::make_shared<Win32DisplayApi>(); }

std::shared_ptr<MagnificationApi> make_win32_magnification_api() {
    return std::make_shared<Win32MagnificationApi>();
}

}  // namespace tawnlit::win32

namespace tawnlit {

// The X11 platform file defines the same function, so a build links just one of the two.
DisplayPlatform make_default_display_platform() {
    return {win32::make_win32_display_api(), win32::make_win32_magnification_api(),
            std::make_shared<SteadyWaitClock>()};
}

}  // namespace tawnlit
