/*
 * Gives a window's content a size set from outside, whatever its child would ask for. A small
 * GtkBin subclass reports its own size request as both minimum and natural size, and hands its
 * whole allocation to the child. set_fixed_content_size changes that request and the window's size
 * together, so the holder must sit inside the window passed with it.
 */
#include "window_sizing.h"

#include <algorithm>

namespace tawnlit::shell {
namespace {

// GObject needs the parent's struct as the first member, here and in the class struct.
struct FixedSizeHolder {
    GtkBin parent;
};

struct FixedSizeHolderClass {
    GtkBinClass parent_class;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wcast-function-type"
// Defines fixed_size_holder_get_type and expects the init and class_init functions below under
// exactly these names.
G_DEFINE_TYPE(FixedSizeHolder, fixed_size_holder, GTK_TYPE_BIN)
#pragma GCC diagnostic pop

void requested(GtkWidget* widget, GtkOrientation orientation, int* minimum, int* natural) {
    int width = -1;
    int height = -1;
    gtk_widget_get_size_request(widget, &width, &height);
    // An unset request is -1 and counts as 0: a request of 320 by -1 gives width 320 and height 0.
    // The child is never asked.
    const int size = std::max(0, orientation == GTK_ORIENTATION_HORIZONTAL ? width : height);
    *minimum = size;
    *natural = size;
}

void preferred_width(GtkWidget* widget, int* minimum, int* natural) {
    requested(widget, GTK_ORIENTATION_HORIZONTAL, minimum, natural);
}

void preferred_height(GtkWidget* widget, int* minimum, int* natural) {
    requested(widget, GTK_ORIENTATION_VERTICAL, minimum, natural);
}

void size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
    gtk_widget_set_allocation(widget, allocation);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (child != nullptr && gtk_widget_get_visible(child)) {
        // The child gets the holder's size; asking for its preferences first
        // is what GTK expects of every allocation.
        int ignored_minimum = 0;
        int ignored_natural = 0;
        gtk_widget_get_preferred_width(child, &ignored_minimum, &ignored_natural);
        gtk_widget_get_preferred_height_for_width(child, allocation->width, &ignored_minimum,
                                                  &ignored_natural);
        gtk_widget_size_allocate(child, allocation);
    }
}

void fixed_size_holder_class_init(FixedSizeHolderClass* holder_class) {
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(holder_class);
    widget_class->get_preferred_width = &preferred_width;
    widget_class->get_preferred_height = &preferred_height;
    widget_class->size_allocate = &size_allocate;
}

void fixed_size_holder_init(FixedSizeHolder* holder) {
    gtk_widget_set_has_window(GTK_WIDGET(holder), FALSE);
}

}  // namespace

GtkWidget* fixed_size_holder_new() {
    return GTK_WIDGET(g_object_new(fixed_size_holder_get_type(), nullptr));
}

void set_fixed_content_size(GtkWindow* window, GtkWidget* holder, int width, int height) {
    // Comes first because the request is the holder's minimum: going from 400 to 300 wide, the old
    // minimum would hold the window at 400.
    gtk_widget_set_size_request(holder, width, height);
    gtk_window_set_default_size(window, width, height);
    gtk_window_resize(window, width, height);
}

}  // namespace tawnlit::shell
