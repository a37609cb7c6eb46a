#pragma once

#include <string>

namespace marvento {

// Result of `get_desktop_runtime_diagnostics`. Only written.
struct DesktopRuntimeDiagnostics {
  bool debug = false;
  std::string platform;  // the operating system: "linux" here
  std::string app_data_dir;
  std::string app_log_dir;

  bool operator==(const DesktopRuntimeDiagnostics&) const = default;
};

}  // namespace marvento
