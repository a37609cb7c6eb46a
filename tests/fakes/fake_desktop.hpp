#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop_platform.hpp"

namespace marvento::testing {

// A launcher that starts nothing: it records each attempt and refuses it.
class RefusingLauncher final : public AppLauncher {
 public:
  AppLaunchOutcome launch(AppLaunchOption option, const std::string& target) override {
    std::lock_guard lock(mutex_);
    attempts_.emplace_back(option, target);
    return {AppLaunchOutcome::Status::Failed, "no applications in tests"};
  }
  std::vector<std::pair<AppLaunchOption, std::string>> attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<AppLaunchOption, std::string>> attempts_;
};

// The desktop the unit tests run the program on.
inline DesktopPlatform fake_desktop(std::shared_ptr<AppLauncher> launcher = std::make_shared<RefusingLauncher>()) {
  return DesktopPlatform{"fake-desktop", std::move(launcher)};
}

}  // namespace marvento::testing
