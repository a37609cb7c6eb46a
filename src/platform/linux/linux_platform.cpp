/*
 * Pairs the platform name with a shared launcher that works through GIO.
 */
#include "platform/linux/linux_platform.hpp"

#include "platform/linux/gio_app_launcher.hpp"

namespace marvento {

DesktopPlatform linux_platform() { return DesktopPlatform{"linux", std::make_shared<GioAppLauncher>()}; }

}  // namespace marvento
