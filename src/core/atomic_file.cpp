/*
 * Replaces files by way of a temporary neighbour and clears away such neighbours left by
 * interrupted writes. The write creates, fills, flushes, closes and renames in that order, while
 * TemporaryFile cleans up on an early return before the rename. The cleanup recognises leftovers
 * through temporary_target, which must stay the exact inverse of the name pattern built in
 * write_file_atomically.
 */
#include "core/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace marvento {

namespace {

// Closes the descriptor and removes the temporary file unless the rename went through.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {
    const int result = ::close(fd_);
    // Cleared even when close fails, so the destructor does not close a number that may already
    // belong to another file.
    fd_ = -1;
    return result;
  }
  // An empty path tells the destructor that there is nothing to unlink.
  void keep() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

std::unexpected<std::string> fail_errno(int error_number) { return fail(os_error_text(error_number)); }

constexpr std::string_view kTemporaryInfix = ".tmp-";
// mkostemp fills its six X with these.
constexpr std::size_t kTemporarySuffixLength = 6;

bool is_temporary_suffix(std::string_view suffix) {
  if (suffix.size() != kTemporarySuffixLength) return false;
  for (const char c : suffix) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

// The target a temporary name belongs to, if it is one.
std::optional<std::string_view> temporary_target(std::string_view name) {
  // The shortest length let through is 1 + 5 + 6 = 12. For example, ".state.json.tmp-a1B2c3" loses
  // "a1B2c3", then ".tmp-", then the leading dot, and gives "state.json".
  if (name.size() < 1 + kTemporaryInfix.size() + kTemporarySuffixLength || name.front() != '.') return std::nullopt;
  const std::string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
  name.remove_suffix(kTemporarySuffixLength);
  if (!is_temporary_suffix(suffix) || !name.ends_with(kTemporaryInfix)) return std::nullopt;
  name.remove_suffix(kTemporaryInfix.size());
  name.remove_prefix(1);
  // "..tmp-a1B2c3" has the 12 characters but nothing between the dot and the infix, so it belongs
  // to no target.
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

bool is_temporary_name_of(std::string_view name, std::string_view target) {
  const auto belongs_to = temporary_target(name);
  return belongs_to && *belongs_to == target;
}

Result<std::size_t> remove_temporary_files(const std::filesystem::path& directory,
                                           const std::function<bool(std::string_view target)>& is_target) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::size_t{0};
    return fail_errno(errno);
  }
  // On success the listing owns fd, and closedir closes it; until then fd still serves the calls
  // relative to the directory.
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return fail_errno(error);
  }
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    const auto target = temporary_target(name);
    if (!target || !is_target(*target)) continue;
    struct stat info {};
    // Looks at the entry itself rather than at what a link points to. An entry that cannot be
    // examined or removed is skipped, and the scan goes on without counting it.
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   mode_t mode) {
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string pattern =
      (directory / ("." + target.filename().string() + std::string(kTemporaryInfix) + "XXXXXX")).string();

  // mkostemp creates the file 0600 whatever the umask, so the content is never readable by
  // others, not even for the moment before the mode below is applied.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail_errno(errno);
  TemporaryFile temporary(fd, pattern);

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(temporary.fd(), data, left);
    if (written < 0) {
      // A signal came before any byte was written, so the same range is tried again. A short write
      // instead moves data forward and the loop writes the rest.
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // Sets the mode explicitly, so the umask does not narrow it, and before the flush.
  if (::fchmod(temporary.fd(), mode) != 0) return fail_errno(errno);
  // The content must reach the disk before the rename; otherwise a crash could leave the target's
  // name on incomplete data.
  if (::fsync(temporary.fd()) != 0) return fail_errno(errno);
  if (temporary.close() != 0) return fail_errno(errno);

  if (::rename(temporary.path().c_str(), target.c_str()) != 0) return fail_errno(errno);
  temporary.keep();

  // The target is already replaced here, so an error from this point on means that the new content
  // is in place but the rename may not survive a power loss.
  const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return fail_errno(errno);
  const int synced = ::fsync(directory_fd);
  const int sync_error = errno;
  ::close(directory_fd);
  // EINVAL means that the file system cannot flush a directory, which counts as success.
  if (synced != 0 && sync_error != EINVAL) return fail_errno(sync_error);
  return {};
}

}  // namespace marvento
