// The displays attached to the desktop, their keys, their device contexts, and
// the names the pages show for them.
#pragma once

#include <string>
#include <vector>

#include "tawnlit/display/display_backend.h"
#include "windows/platform.h"

namespace tawnlit {

// One display attached to the desktop.
struct DisplayDevice {
    // The display key: the monitor's device interface path, else the adapter's
    // GDI device name.
    std::string key;
    // The adapter's GDI device name with a terminating NUL, for CreateDCW.
    std::u16string gdi_name;
    // The device interface path of the adapter's first monitor; may be empty.
    std::string monitor_id;
    // The monitor's device string, else the adapter name; used in messages.
    std::string description;

    friend bool operator==(const DisplayDevice&, const DisplayDevice&) = default;
};

// Every adapter attached to the desktop that is not a mirroring driver, in the
// order of the adapter indices, with its first monitor. Never fails; asks the
// system afresh on every call.
[[nodiscard]] std::vector<DisplayDevice> enumerate_displays(DisplayApi& api);

// An open device context, closed (DeleteDC) when it goes out of scope.
class ScopedDc {
public:
    ScopedDc() = default;
    ScopedDc(DisplayApi& api, DcHandle handle) : api_(&api), handle_(handle) {}
    ScopedDc(ScopedDc&& other) noexcept : api_(other.api_), handle_(other.handle_) {
        other.handle_ = 0;
    }
    ScopedDc& operator=(ScopedDc&& other) noexcept {
        if (this != &other) {
            reset();
            api_ = other.api_;
            handle_ = other.handle_;
            other.handle_ = 0;
        }
        return *this;
    }
    ScopedDc(const ScopedDc&) = delete;
    ScopedDc& operator=(const ScopedDc&) = delete;
    ~ScopedDc() { reset(); }

    [[nodiscard]] explicit operator bool() const noexcept { return handle_ != 0; }
    [[nodiscard]] DcHandle get() const noexcept { return handle_; }
    void reset() noexcept {
        if (handle_ != 0) api_->delete_dc(handle_);
        handle_ = 0;
    }

private:
    DisplayApi* api_ = nullptr;
    DcHandle handle_ = 0;
};

// A device context for the display with this GDI name; empty when none could
// be opened.
[[nodiscard]] ScopedDc open_display_dc(DisplayApi& api, const std::u16string& gdi_name);

// The attached displays with the names the system shows for their monitors and
// whether each is the computer's own panel, in the order of enumerate_displays.
// Never fails: without the display configuration every display carries its
// description and is not built in.
[[nodiscard]] std::vector<DisplayInfo> list_named_displays(DisplayApi& api);

}  // namespace tawnlit
