#pragma once

// Where a window shell keeps its files. The directories come from src/storage, the one place
// that knows the program's identity and the platform's base directories.

#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace marvento {

struct ShellDirs {
  Result<std::filesystem::path> data = fail("The data directory is not set.");
  Result<std::filesystem::path> logs = fail("The log directory is not set.");
  // The root of the web data stores (cookies, local storage).
  Result<std::filesystem::path> webdata = fail("The web data directory is not set.");
  // Their caches, kept apart so the system may clear them.
  Result<std::filesystem::path> webcache = fail("The web cache directory is not set.");
};

// The program's directories as src/storage resolves them (created as it creates them).
ShellDirs storage_shell_dirs();

}  // namespace marvento
