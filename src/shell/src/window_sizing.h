// The size of a window that the user cannot resize, which GTK takes from its
// content.
#pragma once

#include <gtk/gtk.h>

namespace tawnlit::shell {

// A container for the content of such a window that asks for exactly the
// size given to set_fixed_content_size, whatever its child would like. A web
// view would like the height of its document, which never falls below the
// height the view is shown at, so a window sized by the view itself could
// grow but never shrink. A floating reference, like any new widget. Main
// thread.
[[nodiscard]] GtkWidget* fixed_size_holder_new();

// Gives `window` (not resizable) the content size `width` × `height`, larger
// or smaller than before: the request of `holder` (a fixed_size_holder_new
// in the window) and the window's default size, below which GTK never
// shrinks such a window. Main thread.
void set_fixed_content_size(GtkWindow* window, GtkWidget* holder, int width, int height);

}  // namespace tawnlit::shell
