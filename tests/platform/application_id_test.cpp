#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "storage/paths.hpp"

namespace marvento {
namespace {

// The window shell registers the program under the id of its data directory: GIO must take
// each one, whatever the directory's name holds.
TEST(ApplicationIdForDataDir, GioTakesTheIdOfAnyDataDirectory) {
  const char* home = std::getenv("HOME");
  const std::filesystem::path paths[] = {
      std::filesystem::path(home ? home : "/root") / ".local/share/com.halvik.marvento",
      "/tmp/run 1/data/com.halvik.marvento",
      "/tmp/数据/com.halvik.marvento",
      "/9/-/_/.hidden/a.b..c/",
      "relative/data",
      "/" + std::string(600, 'x') + "/com.halvik.marvento",
  };
  for (const auto& path : paths) {
    const std::string id = application_id_for_data_dir(path);
    EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << path << ": " << id;
  }
}

}  // namespace
}  // namespace marvento
