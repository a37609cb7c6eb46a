#pragma once

#include <gtk/gtk.h>

namespace marvento::gtk_offscreen {

// Maps the window where no screen shows it and no window manager sees it, so its web view
// still lays out at the window's size and runs its page as a visible one (animation frames,
// layout measurements). False where the display cannot do that (the window stays unmapped).
bool map_offscreen(GtkWindow* window);

// Turns a window mapped by map_offscreen into an ordinary one on screen.
void bring_onscreen(GtkWindow* window);

}  // namespace marvento::gtk_offscreen
