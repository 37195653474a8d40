/*
 * Applies one size three ways: as the content's minimum, as the window's default and as an
 * immediate resize.
 */
#include "window_sizing.h"

namespace tawnlit::shell {

void set_fixed_content_size(GtkWindow* window, GtkWidget* content, int width, int height) {
    if (content != nullptr) {
        gtk_widget_set_size_request(content, width, height);
    }
    gtk_window_set_default_size(window, width, height);
    gtk_window_resize(window, width, height);
}

}  // namespace tawnlit::shell
