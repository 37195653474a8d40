// The Windows side of time: the precise system clock and the user's zone from
// the Windows Runtime calendar, else from the name of Windows' own zone.
#include <windows.h>

#include <activation.h>
#include <combaseapi.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <utility>

#include "system_time.h"
#include "tawnlit/schedule/clock.h"
#include "windows_zone_names.h"

namespace tawnlit {

namespace {

// Windows.Globalization.ITimeZoneOnCalendar, of which only the first method is
// called (the vtable order after IInspectable is fixed by the interface). COM
// objects are released, never deleted, so they have no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct TimeZoneOnCalendar : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetTimeZone(HSTRING* value) = 0;
};
#pragma GCC diagnostic pop

// {BB3C25E5-46CF-4317-A3F5-02621AD54478}
constexpr IID time_zone_on_calendar_iid = {0xBB3C25E5, 0x46CF, 0x4317, {0xA3, 0xF5, 0x02, 0x62, 0x1A, 0xD5, 0x44, 0x78}};
// {00000035-0000-0000-C000-000000000046}
constexpr IID activation_factory_iid = {0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr wchar_t calendar_class[] = L"Windows.Globalization.Calendar";

template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
    }
    [[nodiscard]] Interface* get() const { return pointer_; }
    [[nodiscard]] Interface** out() { return &pointer_; }
    [[nodiscard]] void** out_void() { return reinterpret_cast<void**>(&pointer_); }
    [[nodiscard]] Interface* release() {
        Interface* pointer = pointer_;
        pointer_ = nullptr;
        return pointer;
    }

private:
    Interface* pointer_ = nullptr;
};

class HString {
public:
    HString() = default;
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    ~HString() {
        if (string_ != nullptr) {
            ::WindowsDeleteString(string_);
        }
    }
    [[nodiscard]] HSTRING get() const { return string_; }
    [[nodiscard]] HSTRING* out() { return &string_; }

private:
    HSTRING string_ = nullptr;
};

IActivationFactory* look_up_calendar_factory() {
    HString class_name;
    if (FAILED(::WindowsCreateString(calendar_class, static_cast<UINT32>(std::size(calendar_class) - 1),
                                     class_name.out()))) {
        return nullptr;
    }
    ComPtr<IActivationFactory> factory;
    HRESULT result = ::RoGetActivationFactory(class_name.get(), activation_factory_iid, factory.out_void());
    if (result == CO_E_NOTINITIALIZED) {
        // This thread has no apartment: join the process to the multithreaded
        // one for good (the cookie is never given back) and ask again.
        CO_MTA_USAGE_COOKIE cookie{};
        if (SUCCEEDED(::CoIncrementMTAUsage(&cookie))) {
            result = ::RoGetActivationFactory(class_name.get(), activation_factory_iid, factory.out_void());
        }
    }
    return SUCCEEDED(result) ? factory.release() : nullptr;
}

// How long a Windows without the calendar factory is left alone: every look-up
// that fails costs a search of the registry, and some systems log it.
constexpr ULONGLONG factory_retry_ms = 60'000;

// The calendar factory, looked up once per process and shared by every
// thread: the first thread that obtains one publishes it, the others use it.
// A failed look-up is asked again at most once a minute.
IActivationFactory* calendar_factory() {
    static std::atomic<IActivationFactory*> published{nullptr};
    static std::atomic<ULONGLONG> next_try{0};
    IActivationFactory* factory = published.load(std::memory_order_acquire);
    if (factory != nullptr) {
        return factory;
    }
    const ULONGLONG now = ::GetTickCount64();
    if (now < next_try.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    factory = look_up_calendar_factory();
    if (factory == nullptr) {
        next_try.store(now + factory_retry_ms, std::memory_order_relaxed);
        return nullptr;
    }
    IActivationFactory* expected = nullptr;
    if (!published.compare_exchange_strong(expected, factory, std::memory_order_acq_rel)) {
        factory->Release();
        return expected;
    }
    return factory;
}

// The zone of the name that Windows gives its own setting ("W. Europe Standard
// Time"), through the CLDR's table.
std::optional<std::string> zone_of_windows_setting() {
    DYNAMIC_TIME_ZONE_INFORMATION information{};
    if (::GetDynamicTimeZoneInformation(&information) == TIME_ZONE_ID_INVALID) {
        return std::nullopt;
    }
    const std::wstring_view key(information.TimeZoneKeyName);
    const std::string name = system_time::utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(key.data()), key.size()));
    const std::optional<std::string_view> zone = zone_of_windows_name(name);
    return zone ? std::optional<std::string>(*zone) : std::nullopt;
}

// The zone of the Windows Runtime calendar, none when it cannot be asked.
std::optional<std::string> zone_of_calendar() {
    IActivationFactory* factory = calendar_factory();
    if (factory == nullptr) {
        return std::nullopt;
    }
    ComPtr<IInspectable> calendar;
    if (FAILED(factory->ActivateInstance(calendar.out()))) {
        return std::nullopt;
    }
    ComPtr<TimeZoneOnCalendar> time_zone;
    if (FAILED(calendar.get()->QueryInterface(time_zone_on_calendar_iid, time_zone.out_void()))) {
        return std::nullopt;
    }
    HString zone_id;
    if (FAILED(time_zone.get()->GetTimeZone(zone_id.out()))) {
        return std::nullopt;
    }
    UINT32 length = 0;
    const wchar_t* raw = ::WindowsGetStringRawBuffer(zone_id.get(), &length);
    return system_time::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(raw), length));
}

}  // namespace

std::optional<std::string> read_system_zone_name(bool (*accept)(std::string_view name)) {
    for (std::optional<std::string> (*source)() : {&zone_of_calendar, &zone_of_windows_setting}) {
        if (std::optional<std::string> name = source(); name && accept(*name)) {
            return name;
        }
    }
    return std::nullopt;
}

bool update_system_zone_name(bool (*accept)(std::string_view name), std::optional<std::string>& name) {
    std::optional<std::string> now = read_system_zone_name(accept);
    if (now == name) {
        return false;
    }
    name = std::move(now);
    return true;
}

double now_unix_seconds() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const auto file_time =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return unix_seconds_from_file_time(file_time);
}

}  // namespace tawnlit
