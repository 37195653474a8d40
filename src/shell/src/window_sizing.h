// The size of a window that the user cannot resize, which GTK takes from its
// content.
#pragma once

#include <gtk/gtk.h>

namespace tawnlit::shell {

// Gives `window` (not resizable) the content size `width` × `height`, larger
// or smaller than before: the request of `content` (null while the window has
// no content yet; the caller applies the size when it adds some) and the
// window's default size, below which GTK never shrinks such a window. Main
// thread.
void set_fixed_content_size(GtkWindow* window, GtkWidget* content, int width, int height);

}  // namespace tawnlit::shell
