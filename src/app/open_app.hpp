#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace marvento {

// How one attempt names the application: by its name or the path of its program or desktop
// entry, or by its identifier (a desktop entry id such as "org.gnome.Calculator").
enum class AppLaunchOption { NameOrPath, Identifier };

struct AppLaunchOutcome {
  enum class Status {
    Launched,
    Failed,      // the launcher ran and refused; `detail` says why (may be empty)
    NotStarted,  // the launch itself could not be made; `detail` is the system's reason
  };
  Status status = Status::Failed;
  std::string detail;
};

// The seam between `open_macos_app` and the desktop: unit tests put a fake in its place.
class AppLauncher {
 public:
  virtual ~AppLauncher() = default;
  virtual AppLaunchOutcome launch(AppLaunchOption option, const std::string& target) = 0;
};

// Launches through GIO: identifiers are desktop entry ids, names are looked up among the
// installed desktop entries, and a target with a "/" is a program or a .desktop file.
// Programs get an argument vector and /dev/null for their standard streams; no shell is run.
class GioAppLauncher final : public AppLauncher {
 public:
  AppLaunchOutcome launch(AppLaunchOption option, const std::string& target) override;
};

// Opens another application by name, path or identifier and answers "Opened {}.".
Result<std::string> open_macos_app(std::string_view target, AppLauncher& launcher);
Result<std::string> open_macos_app(std::string_view target);

}  // namespace marvento
