#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "app_identity.hpp"
#include "core/result.hpp"

namespace marvento {

// The directory name of the program's own data and logs: the identifier in config/app.json.
inline constexpr std::string_view kAppDirectoryName = kAppIdentifier;

// $XDG_DATA_HOME/<identifier> (default ~/.local/share/...), created 0700 with every missing
// parent. Resolved anew on every call; each store keeps what it resolved.
Result<std::filesystem::path> app_data_dir();

// $XDG_STATE_HOME/<identifier>/logs (default ~/.local/state/...), created with every
// missing parent.
Result<std::filesystem::path> app_log_dir();

// <data dir>/sessions/<platform key>, created with every missing parent; sessions/ itself is
// created 0700 because the sign-in session directories hold cookies.
Result<std::filesystem::path> platform_sessions_root_dir(std::string_view platform_key);

// <data dir>/webdata, created 0700: the root of the web views' persistent data stores.
Result<std::filesystem::path> app_webdata_root_dir();

// $XDG_CACHE_HOME/<identifier>/webdata (default ~/.cache/...), created 0700: the web data
// stores' caches, one directory each under the store's name.
Result<std::filesystem::path> app_webcache_root_dir();

// Creates `path` and every missing parent; new directories get `mode` (reduced by the umask).
// An existing directory is accepted as it is. The error is the operating system's text.
Result<void> create_directory_tree(const std::filesystem::path& path, mode_t mode = 0777);

}  // namespace marvento
