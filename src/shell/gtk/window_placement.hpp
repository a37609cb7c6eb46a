#pragma once

#include <gtk/gtk.h>

namespace marvento::gtk_placement {

// Centres the window on its monitor, for a window of `width` x `height` logical pixels (kept
// on screen when it is larger). GTK 4 places no windows, so this works through the X11 surface;
// elsewhere the window manager places it and this returns false.
bool centre_on_monitor(GtkWindow* window, int width, int height);

}  // namespace marvento::gtk_placement
