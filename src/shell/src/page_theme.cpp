#include "page_theme.h"

#include <gtk/gtk.h>

namespace tawnlit::shell {

void use_page_theme() {
    // The pages are dark: the parts of them that the toolkit draws follow.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    // The dark variant still marks the item under the pointer in its own
    // blue. The lists that drop-down fields open (a tree view in a popup) and
    // the tray menu take the pages' card, text and accent colours (ui/app.css)
    // instead.
    static constexpr char css[] =
        "menu, .menu, treeview.view { background-color: #34302c; color: #f3ece3; }"
        "menu menuitem:hover, .menu menuitem:hover, treeview.view:selected {"
        " background-color: #f2a65a; color: #2b1d10; }";
    GtkCssProvider* provider = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(provider, css, -1, nullptr) != FALSE) {
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                                  GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(provider);
}

}  // namespace tawnlit::shell
