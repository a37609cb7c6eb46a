#pragma once

#include <memory>
#include <string>

#include "app/open_app.hpp"

namespace marvento {

// What the program needs of the desktop beyond the window shell. main hands in the real one
// (src/platform/linux), the unit tests a fake, so the program's logic links no desktop API.
struct DesktopPlatform {
  // The "platform" of the runtime diagnostics.
  std::string name;
  // Opens other applications for open_macos_app.
  std::shared_ptr<AppLauncher> launcher;
};

}  // namespace marvento
