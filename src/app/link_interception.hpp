#pragma once

#include <string_view>

namespace marvento {

// Placed into every page at document start: a primary-button click without Meta or Alt on a
// link whose target is "_blank" (or any link clicked with Ctrl or Shift) that the page left
// alone goes to the system's handler through the opener when it is an http, https, mailto or
// tel address. The opener still judges the address by its scope.
extern const std::string_view kLinkInterceptionScript;

}  // namespace marvento
