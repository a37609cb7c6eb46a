#pragma once

#include "app/desktop_platform.hpp"

namespace marvento {

// The Linux desktop: platform "linux", applications opened through GIO's desktop entries.
DesktopPlatform linux_platform();

}  // namespace marvento
