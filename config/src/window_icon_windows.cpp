// Windows: the default window icon is the program's icon resource, loaded at
// the system's large-icon size and read back as RGBA pixels.
#include <windows.h>

#include <memory>
#include <type_traits>

#include "tawnlit/config/app_config.h"

namespace tawnlit {

namespace {

// Icons, bitmaps and screen device contexts each need their own release call, so each has its own
// deleter. The handles then free themselves on every early return below.
struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

struct ScreenDcDeleter {
    void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
using ScreenDc = std::unique_ptr<std::remove_pointer_t<HDC>, ScreenDcDeleter>;

// GetSystemMetrics reports failure as 0, which would otherwise be passed on as a requested size; a
// metric of 0 becomes 32 here.
int large_icon_metric(int index) {
    const int metric = GetSystemMetrics(index);
    return metric > 0 ? metric : icon_config.fallback_size;
}

}  // namespace

std::optional<WindowIcon> load_default_window_icon() {
    const int width = large_icon_metric(SM_CXICON);
    const int height = large_icon_metric(SM_CYICON);
    // Loaded without LR_SHARED, so the icon belongs to this function and has to be destroyed.
    IconHandle icon(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                  MAKEINTRESOURCEW(icon_config.resource_id),
                                                  IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
    if (!icon) {
        return std::nullopt;
    }
    ICONINFO info{};
    if (GetIconInfo(icon.get(), &info) == FALSE) {
        return std::nullopt;
    }
    // GetIconInfo creates two new bitmaps that the caller must delete. The mask is owned here for
    // that reason alone; its pixels are not read.
    BitmapHandle colour(info.hbmColor);
    BitmapHandle mask(info.hbmMask);
    // A black-and-white icon has no colour bitmap, only a mask, and is reported as not loaded.
    if (!colour) {
        return std::nullopt;
    }
    BITMAP bitmap{};
    // The sizes used from here on are those of the bitmap itself, not the requested metrics, so
    // the buffer and the copied rows agree.
    if (GetObjectW(colour.get(), sizeof bitmap, &bitmap) == 0 || bitmap.bmWidth <= 0 ||
        bitmap.bmHeight <= 0) {
        return std::nullopt;
    }
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = bitmap.bmWidth;
    request.bmiHeader.biHeight = -bitmap.bmHeight;  // top row first
    request.bmiHeader.biPlanes = 1;
    // At 32 bits per pixel the rows need no padding, so the buffer is exactly width * height * 4
    // bytes: 4096 for a 32 by 32 icon.
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    WindowIcon result{bitmap.bmWidth, bitmap.bmHeight,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(bitmap.bmWidth) *
                                                static_cast<std::size_t>(bitmap.bmHeight) * 4)};
    ScreenDc dc(GetDC(nullptr));
    if (!dc || GetDIBits(dc.get(), colour.get(), 0, static_cast<UINT>(bitmap.bmHeight),
                         result.rgba.data(), &request, DIB_RGB_COLORS) == 0) {
        return std::nullopt;
    }
    // Each step covers one pixel. Green and alpha, at offsets 1 and 3, are already in place.
    for (std::size_t at = 0; at < result.rgba.size(); at += 4) {
        std::swap(result.rgba[at], result.rgba[at + 2]);  // BGRA to RGBA
    }
    return result;
}

}  // namespace tawnlit
