#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/capabilities.hpp"
#include "app/embedded.hpp"
#include "core/result.hpp"

namespace marvento {

namespace config_text {
// The files of config/, compiled in at build time.
extern const std::string_view app;
extern const std::string_view permissions;
extern const std::string_view capabilities_local_pages;
extern const std::string_view capabilities_main_window;
// One set per platform: its windows on its own hosts only.
extern const std::string_view capabilities_zhihu_pages;
extern const std::string_view capabilities_toutiao_pages;
extern const std::string_view capabilities_baijiahao_pages;
// The build's web service origin (also the web user interface's default service origin).
extern const std::string_view service_origin;
}  // namespace config_text

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct PackageInfo {
  std::string product_name;
  SemanticVersion version;
  std::string name;
  std::string description;
  std::vector<std::string> authors;
};

// A window created at start-up.
struct WindowConfig {
  std::string label;
  std::string url;  // a path on the embedded site
  std::string title;
  int width = 0;
  int height = 0;
  bool visible = true;
  bool focus = true;
};

// Everything the window shell is started with; built once, never changed afterwards.
struct AppContext {
  PackageInfo package;
  std::string dev_url;
  std::vector<std::string> icons;
  std::vector<WindowConfig> windows;
  CapabilityTable capabilities;
  const EmbeddedTable* assets = nullptr;
};

// Parses the semantic version "MAJOR.MINOR.PATCH" (no pre-release or build part).
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Builds the context from the compiled-in configuration and the embedded table.
Result<AppContext> build_app_context(const EmbeddedTable& assets);

}  // namespace marvento
