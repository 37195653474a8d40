// The Win32 implementation of the display calls: GDI, the display
// configuration, and the Magnification API loaded from magnification.dll at
// run time.
#pragma once

#include <memory>

#include "windows/platform.h"

namespace tawnlit::win32 {

[[nodiscard]] std::shared_ptr<DisplayApi> make_win32_display_api();
[[nodiscard]] std::shared_ptr<MagnificationApi> make_win32_magnification_api();

}  // namespace tawnlit::win32
