// System-wide key grabs on the X11 root window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tawnlit/shell_api/desktop_shell.h"

namespace tawnlit::shell {

// Grabs shortcuts on the default GDK display's root window and reports their
// presses and releases. Main thread only; lives as long as the application.
class X11ShortcutGrabber {
public:
    using Listener = std::function<void(const Shortcut&, ShortcutState)>;
    explicit X11ShortcutGrabber(Listener listener);
    ~X11ShortcutGrabber();
    X11ShortcutGrabber(const X11ShortcutGrabber&) = delete;
    X11ShortcutGrabber& operator=(const X11ShortcutGrabber&) = delete;

    // Fails when the display is not X11, the key has no key here, or another
    // program holds the combination.
    [[nodiscard]] ShellResult<> grab(const Shortcut& shortcut);

    struct Grab;

    // Handles one X event; true when it was one of the grabbed shortcuts.
    bool handle(void* x_event);

private:

    Listener listener_;
    std::vector<std::unique_ptr<Grab>> grabs_;
    bool filter_installed_ = false;
};

}  // namespace tawnlit::shell
