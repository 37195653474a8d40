// The tray: the status icon, its clicks and its menu.
#include <utility>

#include "gtk_shell_impl.h"

namespace tawnlit::shell {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// Turns the icon's place from GDK's scaled units into device pixels, using the scale factor of the
// monitor under its top-left corner. At scale 2, an area at (1200, 0) of 24 by 24 becomes (2400,
// 0) of 48 by 48. A tray that reports no geometry gives a default PanelAnchor.
PanelAnchor icon_rect(GtkStatusIcon* icon) {
    GdkScreen* screen = nullptr;
    GdkRectangle area{0, 0, 0, 0};
    if (gtk_status_icon_get_geometry(icon, &screen, &area, nullptr) == FALSE) {
        return PanelAnchor{};
    }
    // Stays 1 when there is no default display or no monitor is found, which leaves the area as
    // GDK gave it.
    int scale = 1;
    if (GdkDisplay* display = gdk_display_get_default()) {
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, area.x, area.y)) {
            scale = gdk_monitor_get_scale_factor(monitor);
        }
    }
    return PanelAnchor{static_cast<double>(area.x * scale), static_cast<double>(area.y * scale),
                       static_cast<double>(area.width * scale),
                       static_cast<double>(area.height * scale)};
}

#pragma GCC diagnostic pop

// GDK counts 2 as middle and 3 as right. Button 1 and every other number, such as 8 for a side
// button, come out as Left.
MouseButton button_of(guint button) {
    switch (button) {
        case 2: return MouseButton::Middle;
        case 3: return MouseButton::Right;
        default: return MouseButton::Left;
    }
}

// Serves both the press and the release signal, so the event type tells them apart. GDK sends a
// double click as press, release, press, 2BUTTON_PRESS, release: the callback sees four Click
// events and one DoubleClick, which comes with state Down before the last Click with state Up.
gboolean on_icon_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
    auto* impl = static_cast<GtkDesktopShell::Impl*>(data);
    if (!impl->tray) {
        return FALSE;
    }
    TrayIconEvent tray_event{
        .kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEventKind::DoubleClick
                                                 : TrayIconEventKind::Click,
        .button = button_of(event->button),
        .button_state =
            event->type == GDK_BUTTON_RELEASE ? MouseButtonState::Up : MouseButtonState::Down,
        .icon_rect = icon_rect(icon),
    };
    // Stored before the callback runs, so whatever on_icon reaches already sees the new button
    // state.
    impl->icon_button_down = tray_event.button_state == MouseButtonState::Down;
    if (impl->tray->on_icon) {
        impl->tray->on_icon(impl->application(), tray_event);
    }
    // The menu opens on release only: with the right button in any case, with the left only when
    // menu_on_left_click is set, with the middle not at all.
    const bool opens_menu =
        event->type == GDK_BUTTON_RELEASE &&
        (tray_event.button == MouseButton::Right ||
         (impl->tray->menu_on_left_click && tray_event.button == MouseButton::Left));
    if (opens_menu && impl->tray_menu != nullptr) {
        gtk_menu_popup_at_pointer(GTK_MENU(impl->tray_menu), reinterpret_cast<GdkEvent*>(event));
    }
    return TRUE;
}

// Finds out which entry was chosen from the id that create_tray_menu attached to the item under
// the same key.
void on_menu_item(GtkMenuItem* item, gpointer data) {
    auto* impl = static_cast<GtkDesktopShell::Impl*>(data);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tawnlit-id"));
    if (impl->tray && impl->tray->on_menu && id != nullptr) {
        impl->tray->on_menu(impl->application(), id);
    }
}

}  // namespace

ShellResult<std::shared_ptr<TrayMenu>> GtkDesktopShell::create_tray_menu(
    std::span<const TrayMenuEntry> entries) {
    auto menu = std::make_shared<ShellTrayMenu>();
    menu->menu = gtk_menu_new();
    // A new GTK widget has a floating reference; sinking it makes it a real one that this code
    // owns, with no parent needed.
    g_object_ref_sink(menu->menu);
    for (const TrayMenuEntry& entry : entries) {
        GtkWidget* item = nullptr;
        if (entry.kind == TrayMenuEntryKind::Separator) {
            item = gtk_separator_menu_item_new();
        } else {
            item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
            // The item owns this copy of the id and frees it with g_free when it is destroyed, so
            // the caller's entries need not outlive this call. Separators get neither id nor
            // handler.
            g_object_set_data_full(G_OBJECT(item), "tawnlit-id", g_strdup(std::string(entry.id).c_str()),
                                   g_free);
            connect(item, "activate", &on_menu_item, impl_.get());
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu->menu), item);
    }
    // For a GtkMenu this shows the items but not the menu itself, which waits for the popup in
    // on_icon_button.
    gtk_widget_show_all(menu->menu);
    return menu;
}

bool GtkDesktopShell::has_default_window_icon() const {
    return impl_->options.context->default_window_icon.has_value();
}

ShellResult<> GtkDesktopShell::create_tray_icon(TrayIconSpec spec) {
    // The cast gives null both for an empty pointer and for a TrayMenu of another class, so one
    // check covers the two.
    const auto* menu = dynamic_cast<const ShellTrayMenu*>(spec.menu.get());
    if (menu == nullptr || !impl_->options.context->default_window_icon) {
        return std::unexpected(ShellError{"the tray icon needs a menu and an image"});
    }
    GdkPixbuf* image = pixbuf_of(*impl_->options.context->default_window_icon);
    // A tray tells icons apart by the class name of their windows. The status
    // icon's window is made and handed to the tray as the icon is created,
    // named after the program; naming it afterwards makes it anew under the
    // tray, which leaves GDK's count of the frozen window's updates off (a
    // critical warning on every start with a tray). So the program takes the
    // icon's name first; its windows, made before, keep the name they have.
    g_set_prgname(spec.id.c_str());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(image);
    gtk_status_icon_set_title(icon, spec.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon, spec.tooltip.c_str());
    gtk_status_icon_set_visible(icon, TRUE);
#pragma GCC diagnostic pop
    // The status icon holds its own reference to the image by now.
    g_object_unref(image);
    impl_->tray_menu = menu->menu;
    g_object_ref(impl_->tray_menu);
    connect(icon, "button-press-event", &on_icon_button, impl_.get());
    connect(icon, "button-release-event", &on_icon_button, impl_.get());
    impl_->status_icon = icon;
    // Moved last, since the id and tooltip are read from spec above. Until this is set,
    // on_icon_button and on_menu_item do nothing.
    impl_->tray = std::move(spec);
    return {};
}

}  // namespace tawnlit::shell
