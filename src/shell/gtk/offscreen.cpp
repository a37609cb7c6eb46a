#include "shell/gtk/offscreen.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace marvento::gtk_offscreen {

namespace {

// Far beyond any screen, with room for the largest window the program opens.
constexpr int kOffscreenPosition = -32000;

}  // namespace

bool map_offscreen(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GtkWidget* widget = GTK_WIDGET(window);
  gtk_widget_realize(widget);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return false;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  const Window xid = gdk_x11_surface_get_xid(surface);
  // Out of the window manager's hands: no placement, no taskbar entry, no focus.
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, xid, CWOverrideRedirect, &attributes);
  XMoveWindow(display, xid, kOffscreenPosition, kOffscreenPosition);
  gtk_widget_set_visible(widget, TRUE);
  XMoveWindow(display, xid, kOffscreenPosition, kOffscreenPosition);
  XFlush(display);
  return true;
#else
  (void)window;
  return false;
#endif
}

void bring_onscreen(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GtkWidget* widget = GTK_WIDGET(window);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface != nullptr && GDK_IS_X11_SURFACE(surface)) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    const Window xid = gdk_x11_surface_get_xid(surface);
    // The window manager only adopts a window when it is mapped again.
    gtk_widget_set_visible(widget, FALSE);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = False;
    XChangeWindowAttributes(display, xid, CWOverrideRedirect, &attributes);
    XMoveWindow(display, xid, 0, 0);
    XFlush(display);
  }
#endif
  gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
}

}  // namespace marvento::gtk_offscreen
