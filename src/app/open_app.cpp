/*
 * Starts another application through the launcher it is handed, trying one or two ways of naming
 * the target in an order read from the shape of the text. The first launch that succeeds ends the
 * loop; when none does, the caller gets the reason of the last attempt.
 */
#include "app/open_app.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace marvento {

Result<std::string> open_macos_app(std::string_view raw_target, AppLauncher& launcher) {
  const std::string target = trim(raw_target);
  if (target.empty()) {
    return fail("Please enter an app name, a .app path, or a bundle identifier.");
  }

  std::vector<AppLaunchOption> attempts;
  // "org.gnome.Calculator" has a dot but no slash, so it is tried as an identifier first and as a
  // name second; "/opt/tool" has a slash and gets a single attempt.
  if (target.find('/') != std::string::npos || target.ends_with(".app")) {
    attempts = {AppLaunchOption::NameOrPath};
  } else if (target.find('.') != std::string::npos) {
    attempts = {AppLaunchOption::Identifier, AppLaunchOption::NameOrPath};
  } else {
    attempts = {AppLaunchOption::NameOrPath, AppLaunchOption::Identifier};
  }

  std::string last_error;
  for (auto option : attempts) {
    const AppLaunchOutcome outcome = launcher.launch(option, target);
    switch (outcome.status) {
      case AppLaunchOutcome::Status::Launched:
        return fmt::format("Opened {}.", target);
      case AppLaunchOutcome::Status::Failed: {
        last_error = trim(utf8::lossy_per_byte(outcome.detail));
        if (last_error.empty()) last_error = fmt::format("Failed to launch {}.", target);
        break;
      }
      case AppLaunchOutcome::Status::NotStarted:
        last_error = fmt::format("Failed to launch {}: {}", target, outcome.detail);
        break;
    }
  }
  return fail(last_error);
}

}  // namespace marvento
