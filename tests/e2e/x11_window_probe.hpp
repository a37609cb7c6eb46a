#pragma once

// What the X server knows of a window, read with Xlib in a file of its own (its macros clash
// with ordinary names).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marvento::e2e {

struct XWindowFacts {
  int x = 0, y = 0;  // the window's top-left corner on the root window
  int width = 0, height = 0;
  int screen_width = 0, screen_height = 0;
  bool viewable = false;
  // _NET_WM_ICON as set: width, height, then width x height ARGB pixels, for each size.
  std::vector<std::uint32_t> icon;
};

// The mapped toplevel window of this process titled `title` (WM_NAME); none when the display
// has no such window.
std::optional<XWindowFacts> x11_window_facts(const std::string& title);

}  // namespace marvento::e2e
