#pragma once

#include <string>

#include "app/open_app.hpp"

namespace marvento {

// Launches through GIO: identifiers are desktop entry ids, names are looked up among the
// installed desktop entries, and a target with a "/" is a program or a .desktop file.
// Programs get an argument vector and /dev/null for their standard streams; no shell is run.
class GioAppLauncher final : public AppLauncher {
 public:
  AppLaunchOutcome launch(AppLaunchOption option, const std::string& target) override;
};

}  // namespace marvento
