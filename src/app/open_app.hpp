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

// The seam between `open_macos_app` and the desktop: the desktop's launcher lives in the
// platform library (GioAppLauncher); unit tests put a fake in its place.
class AppLauncher {
 public:
  virtual ~AppLauncher() = default;
  virtual AppLaunchOutcome launch(AppLaunchOption option, const std::string& target) = 0;
};

// Opens another application by name, path or identifier and answers "Opened {}.".
Result<std::string> open_macos_app(std::string_view target, AppLauncher& launcher);

}  // namespace marvento
