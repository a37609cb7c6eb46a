#pragma once

#include <string>

namespace marvento::gtk_window_icon {

// Adds the program's compiled-in icons to the default display's icon theme (as hicolor icons
// named after the program's identifier) and makes `name` the icon of every window that sets
// none of its own. Call on the GTK thread before windows open.
void install_default_icon(const std::string& name);

}  // namespace marvento::gtk_window_icon
