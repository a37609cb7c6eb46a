#include "storage/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_file.hpp"

namespace marvento {

namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;

Result<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return fail("No home directory was found for the current user.");
}

// An XDG base directory: the variable when it holds an absolute path (relative values are
// ignored, as the base-directory rules say), else the default below the home directory.
Result<std::filesystem::path> xdg_base_directory(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value);
  auto home = MARVENTO_TRY(home_directory());
  return home / fallback;
}

Result<std::filesystem::path> resolve_app_data_dir() {
  return xdg_base_directory("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> resolve_app_log_base() {
  return xdg_base_directory("XDG_STATE_HOME", ".local/state");
}

Result<std::filesystem::path> resolve_app_cache_base() { return xdg_base_directory("XDG_CACHE_HOME", ".cache"); }

}  // namespace

Result<void> create_directory_tree(const std::filesystem::path& path, mode_t mode) {
  std::filesystem::path partial;
  for (const auto& component : path.lexically_normal()) {
    partial /= component;
    if (component.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), mode) == 0) continue;
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return fail(os_error_text(error == EEXIST ? ENOTDIR : error));
  }
  return {};
}

Result<std::filesystem::path> app_data_dir() {
  auto base = resolve_app_data_dir();
  if (!base) return fail(fmt::format("Failed to resolve the app data directory: {}", base.error()));
  const auto directory = *base / kAppDirectoryName;
  // The base directory too is created private when missing, as the base-directory rules ask.
  if (auto made = create_directory_tree(*base, kPrivateDirectoryMode); !made)
    return fail(fmt::format("Failed to prepare the app data directory: {}", made.error()));
  if (auto made = create_directory_tree(directory, kPrivateDirectoryMode); !made)
    return fail(fmt::format("Failed to prepare the app data directory: {}", made.error()));
  return directory;
}

Result<std::filesystem::path> app_log_dir() {
  auto base = resolve_app_log_base();
  if (!base) return fail(fmt::format("Failed to resolve the app log directory: {}", base.error()));
  const auto directory = *base / kAppDirectoryName / "logs";
  if (auto made = create_directory_tree(*base, kPrivateDirectoryMode); !made)
    return fail(fmt::format("Failed to prepare the app log directory: {}", made.error()));
  if (auto made = create_directory_tree(directory, kPrivateDirectoryMode); !made)
    return fail(fmt::format("Failed to prepare the app log directory: {}", made.error()));
  // The log carries account and page details: directories made by an older build are closed too.
  for (const auto& own : {*base / kAppDirectoryName, directory}) (void)::chmod(own.c_str(), kPrivateDirectoryMode);
  return directory;
}

Result<std::filesystem::path> platform_sessions_root_dir(std::string_view platform_key) {
  const auto data = MARVENTO_TRY(app_data_dir());
  const auto sessions = data / "sessions";
  const auto directory = sessions / std::string(platform_key);
  auto made = create_directory_tree(sessions, kPrivateDirectoryMode);
  if (made) made = create_directory_tree(directory);
  if (!made) return fail(fmt::format("Failed to prepare the {} session directory: {}", platform_key, made.error()));
  return directory;
}

Result<std::filesystem::path> app_webdata_root_dir() {
  const auto data = MARVENTO_TRY(app_data_dir());
  const auto directory = data / "webdata";
  if (auto made = create_directory_tree(directory, kPrivateDirectoryMode); !made)
    return fail(fmt::format("Failed to prepare the web data directory: {}", made.error()));
  return directory;
}

Result<std::filesystem::path> app_webcache_root_dir() {
  auto base = resolve_app_cache_base();
  if (!base) return fail(fmt::format("Failed to resolve the web cache directory: {}", base.error()));
  const auto directory = *base / kAppDirectoryName / "webdata";
  if (auto made = create_directory_tree(directory, kPrivateDirectoryMode); !made)
    return fail(fmt::format("Failed to prepare the web cache directory: {}", made.error()));
  return directory;
}

}  // namespace marvento
