#pragma once

// What every window test program sets first: XDG directories of its own below `work`, so no
// run touches the user's data or another run's, and the WebKit settings this machine needs.

#include <cstdlib>
#include <filesystem>

namespace marvento::e2e {

inline void use_private_desktop_dirs(const std::filesystem::path& work) {
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    auto dir = work / name;
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    ::setenv(name, dir.c_str(), 1);
  }
  ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
  ::setenv("GDK_BACKEND", "x11", 0);
}

}  // namespace marvento::e2e
