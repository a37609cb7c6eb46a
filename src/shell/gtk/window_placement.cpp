/*
 * Moves a window to the middle of its monitor by asking the X server directly, and returns false
 * without moving it when there is no X11 surface or no monitor.
 */
#include "shell/gtk/window_placement.hpp"

#include <algorithm>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace marvento::gtk_placement {

bool centre_on_monitor(GtkWindow* window, int width, int height) {
#ifdef GDK_WINDOWING_X11
  GtkWidget* widget = GTK_WIDGET(window);
  // Realizing creates the surface, so the window can be placed before it is mapped.
  gtk_widget_realize(widget);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return false;
  GdkDisplay* display = gdk_surface_get_display(surface);
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (monitor == nullptr) {
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0) return false;
    monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    g_object_unref(monitor);  // the list keeps it
  }
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  // Monitor geometry is in logical pixels, X11 positions in device pixels.
  const int scale = gdk_surface_get_scale_factor(surface);
  // A 1200 wide window on a 1920 wide monitor starting at 1920 gets 1920 + 360 = 2280, sent as
  // 4560 at scale 2. An oversized window gets offset 0.
  const int x = area.x + std::max(0, (area.width - width) / 2);
  const int y = area.y + std::max(0, (area.height - height) / 2);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  XMoveWindow(xdisplay, gdk_x11_surface_get_xid(surface), x * scale, y * scale);
  XFlush(xdisplay);
  return true;
#else
  (void)window;
  (void)width;
  (void)height;
  return false;
#endif
}

}  // namespace marvento::gtk_placement
