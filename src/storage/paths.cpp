#include "storage/paths.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_file.hpp"

namespace marvento {

namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;

// The home directory the password database gives the user, whatever HOME says.
Result<std::filesystem::path> account_home_directory() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return fail("No home directory was found for the current user.");
}

Result<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
  return account_home_directory();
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

// One name inside a directory: no path of its own.
bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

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
  // It holds cookies and page details: one made by an older build or by hand is closed too.
  struct stat info {};
  if (::stat(directory.c_str(), &info) == 0 && (info.st_mode & 07777) != kPrivateDirectoryMode)
    (void)::chmod(directory.c_str(), kPrivateDirectoryMode);
  return directory;
}

std::string application_id_for_data_dir(const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(data_dir, error);
  if (error) resolved = data_dir.lexically_normal();
  // Desktop entries and shells know the program by its plain identifier: the user's own default
  // directory keeps it. Only the account's home counts, never HOME, which a start may set to
  // anything and which would then give another directory the same id.
  if (auto home = account_home_directory()) {
    const auto usual = std::filesystem::weakly_canonical(*home / ".local/share" / kAppDirectoryName, error);
    if (!error && usual == resolved) return std::string(kAppIdentifier);
  }
  // FNV-1a of the path: an element of letters and digits that starts with a letter.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : resolved.string()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return fmt::format("{}.data{:016x}", kAppIdentifier, hash);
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
  const std::string_view components[] = {"sessions", platform_key};
  if (auto opened = open_directory_below(data, components, kPrivateDirectoryMode); !opened)
    return fail(fmt::format("Failed to prepare the {} session directory: {}", platform_key, opened.error()));
  return data / "sessions" / std::string(platform_key);
}

Result<std::filesystem::path> make_platform_session_dir(std::string_view platform_key, std::string_view name) {
  const auto data = MARVENTO_TRY(app_data_dir());
  const std::string_view root[] = {"sessions", platform_key};
  const OwnedFd root_fd = MARVENTO_TRY(open_directory_below(data, root, kPrivateDirectoryMode));
  if (!is_plain_component(name)) return fail(os_error_text(EINVAL));
  if (::mkdirat(root_fd.get(), std::string(name).c_str(), kPrivateDirectoryMode) != 0) return fail(os_error_text(errno));
  return data / "sessions" / std::string(platform_key) / std::string(name);
}

Result<std::filesystem::path> app_webdata_root_dir() {
  const auto data = MARVENTO_TRY(app_data_dir());
  const std::string_view components[] = {"webdata"};
  if (auto opened = open_directory_below(data, components, kPrivateDirectoryMode); !opened)
    return fail(fmt::format("Failed to prepare the web data directory: {}", opened.error()));
  return data / "webdata";
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OwnedFd> open_directory_below(const std::filesystem::path& base, std::span<const std::string_view> components,
                                     mode_t mode) {
  OwnedFd current(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return fail(os_error_text(errno));
  for (const std::string_view component : components) {
    if (!is_plain_component(component)) return fail(os_error_text(EINVAL));
    const std::string name(component);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(current.get(), name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(current.get(), name.c_str(), mode) != 0 && errno != EEXIST) return fail(os_error_text(errno));
      fd = ::openat(current.get(), name.c_str(), kFlags);
    }
    if (fd < 0) {
      const int error = errno;
      // With O_DIRECTORY a link answers ENOTDIR, as a file does: tell them apart.
      struct stat info {};
      if ((error == ENOTDIR || error == ELOOP) && ::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(info.st_mode))
        return fail(std::string(kNotPlainDirectoryText));
      return fail(os_error_text(error));
    }
    current = OwnedFd(fd);
  }
  return current;
}

Result<OwnedFd> open_plain_file_at(int directory_fd, std::string_view name, int flags, mode_t mode) {
  if (!is_plain_component(name)) return fail(os_error_text(EINVAL));
  OwnedFd file(::openat(directory_fd, std::string(name).c_str(),
                        flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  // ELOOP: a link; ENXIO: a FIFO nobody reads or a device without its driver.
  if (file.get() < 0)
    return fail(errno == ELOOP || errno == ENXIO ? std::string(kNotPlainFileText) : os_error_text(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotPlainFileText));
  return file;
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
