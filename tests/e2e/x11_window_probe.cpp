/*
 * Asks the X server, over a connection of its own, where a window of this process sits on the
 * screen and what icon it carries. The lookup walks the window tree from the root and picks a
 * window by title, process id and map state; geometry and icon are then read from that window. The
 * connection is closed before the answer is returned.
 */
#include "x11_window_probe.hpp"

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace marvento::e2e {

namespace {

// A property of another type still gives Success but no items, so format and count are checked
// before the value is read, and the buffer is freed either way.
std::optional<unsigned long> cardinal(Display* display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success || data == nullptr)
    return std::nullopt;
  std::optional<unsigned long> value;
  if (format == 32 && count == 1) value = reinterpret_cast<unsigned long*>(data)[0];
  XFree(data);
  return value;
}

// Depth first through the whole tree, not just the root's children, because a window manager may
// reparent a toplevel into a frame. Returns 0 when nothing matches.
Window find(Display* display, Window window, const std::string& title, Atom pid_atom) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    const bool same = title == name;
    XFree(name);
    // GTK's unmapped 1 x 1 leader window bears the same name: only a mapped one counts.
    XWindowAttributes attributes{};
    if (same && cardinal(display, window, pid_atom) == static_cast<unsigned long>(::getpid()) &&
        XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
      return window;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) found = find(display, children[i], title, pid_atom);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

std::optional<XWindowFacts> x11_window_facts(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<XWindowFacts> facts;
  const Window root = DefaultRootWindow(display);
  if (const Window window = find(display, root, title, XInternAtom(display, "_NET_WM_PID", False))) {
    XWindowAttributes attributes{};
    XWindowAttributes root_attributes{};
    Window child = 0;
    int x = 0, y = 0;
    // The attributes give x and y relative to the parent, which may be a frame. Translating the
    // point 0,0 gives root coordinates: a window at 5,30 inside a borderless frame at 100,50
    // yields 105,80.
    if (XGetWindowAttributes(display, window, &attributes) && XGetWindowAttributes(display, root, &root_attributes) &&
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
      XWindowFacts seen;
      seen.x = x;
      seen.y = y;
      seen.width = attributes.width;
      seen.height = attributes.height;
      seen.screen_width = root_attributes.width;
      seen.screen_height = root_attributes.height;
      seen.viewable = attributes.map_state == IsViewable;
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // The length counts 32-bit units, so up to 1,048,576 values are read. Without an icon the
      // vector stays empty and the other facts are still returned.
      if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False,
                             XA_CARDINAL, &type, &format, &count, &after, &data) == Success && data) {
        // Format 32 properties come as longs, whatever their size.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        if (format == 32)
          for (unsigned long i = 0; i < count; ++i) seen.icon.push_back(static_cast<std::uint32_t>(values[i]));
        XFree(data);
      }
      facts = seen;
    }
  }
  XCloseDisplay(display);
  return facts;
}

}  // namespace marvento::e2e
