#include "core/atomic_file.hpp"

#include <cerrno>
#include <cstring>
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
    fd_ = -1;
    return result;
  }
  void keep() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

std::unexpected<std::string> fail_errno(int error_number) { return fail(os_error_text(error_number)); }

}  // namespace

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   mode_t mode) {
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string pattern = (directory / ("." + target.filename().string() + ".tmp-XXXXXX")).string();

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
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fchmod(temporary.fd(), mode) != 0) return fail_errno(errno);
  if (::fsync(temporary.fd()) != 0) return fail_errno(errno);
  if (temporary.close() != 0) return fail_errno(errno);

  if (::rename(temporary.path().c_str(), target.c_str()) != 0) return fail_errno(errno);
  temporary.keep();

  const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return fail_errno(errno);
  const int synced = ::fsync(directory_fd);
  const int sync_error = errno;
  ::close(directory_fd);
  if (synced != 0 && sync_error != EINVAL) return fail_errno(sync_error);
  return {};
}

}  // namespace marvento
