#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <sys/types.h>

#include "app_identity.hpp"
#include "core/result.hpp"

namespace marvento {

// The directory name of the program's own data and logs: the identifier in config/app.json.
inline constexpr std::string_view kAppDirectoryName = kAppIdentifier;

// $XDG_DATA_HOME/<identifier> (default ~/.local/share/...), created 0700 with every missing
// parent, and closed to 0700 when an older build or its owner left it open. Resolved anew on
// every call; each store keeps what it resolved.
Result<std::filesystem::path> app_data_dir();

// The application id the window shell registers for the program on `data_dir`, so that a second
// start on the same data directory finds the first (and one on another does not), whatever HOME
// and the XDG variables of either start say: the plain identifier for the default directory
// below the home directory that the password database gives the user, elsewhere the identifier
// with an element of its own for the directory. Always a valid application id.
std::string application_id_for_data_dir(const std::filesystem::path& data_dir);

// $XDG_STATE_HOME/<identifier>/logs (default ~/.local/state/...), created with every
// missing parent.
Result<std::filesystem::path> app_log_dir();

// <data dir>/sessions/<platform key>, both created 0700 because the sign-in session
// directories hold cookies; a link at either is refused, never followed.
Result<std::filesystem::path> platform_sessions_root_dir(std::string_view platform_key);

// <data dir>/webdata, created 0700: the root of the web views' persistent data stores. A link
// there is refused, never followed.
Result<std::filesystem::path> app_webdata_root_dir();

// $XDG_CACHE_HOME/<identifier>/webdata (default ~/.cache/...), created 0700: the web data
// stores' caches, one directory each under the store's name.
Result<std::filesystem::path> app_webcache_root_dir();

// Creates `path` and every missing parent; new directories get `mode` (reduced by the umask).
// An existing directory is accepted as it is. The error is the operating system's text.
Result<void> create_directory_tree(const std::filesystem::path& path, mode_t mode = 0777);

// A descriptor owned by its holder and closed with it.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Refusals of what the program does not write through.
inline constexpr std::string_view kNotPlainDirectoryText = "not a plain directory";
inline constexpr std::string_view kNotPlainFileText = "not a plain file";

// Opens the directory `base`/`components`..., each component relative to the descriptor of
// the one before and never through a link; a missing one is made with `mode`. A link is
// refused (kNotPlainDirectoryText), as is a component that is empty, "." or "..", or holds a
// "/". `base` itself may be a link: where the data directory lives is its owner's choice. The
// error is the cause alone.
Result<OwnedFd> open_directory_below(const std::filesystem::path& base, std::span<const std::string_view> components,
                                     mode_t mode);

// Opens `name` in the directory `directory_fd` with `flags` (O_CREAT with `mode`), never
// through a link and never waiting (a FIFO, a device): only a regular file is answered, anything
// else is refused (kNotPlainFileText). The error is the cause alone.
Result<OwnedFd> open_plain_file_at(int directory_fd, std::string_view name, int flags, mode_t mode = 0600);

// Makes the sign-in session directory `name` (0700: it will hold cookies) in the platform's
// session root, through the root's descriptor and never through a link, and answers its path.
// The error is the cause alone; an existing `name` is one (EEXIST).
Result<std::filesystem::path> make_platform_session_dir(std::string_view platform_key, std::string_view name);

}  // namespace marvento
