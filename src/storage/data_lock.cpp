#include "storage/data_lock.hpp"

#include <cerrno>
#include <charconv>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/atomic_file.hpp"

namespace marvento {

namespace {

// The process id the holder wrote, when the file holds one.
std::optional<long> holder_of(int fd) {
  char text[32] = {};
  const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
  if (read <= 0) return std::nullopt;
  long pid = 0;
  const auto [end, error] = std::from_chars(text, text + read, pid);
  if (error != std::errc() || pid <= 0 || (end != text + read && *end != '\n')) return std::nullopt;
  return pid;
}

}  // namespace

Result<DataDirectoryLock> DataDirectoryLock::take() {
  const auto directory = MARVENTO_TRY(app_data_dir());
  const auto failed = [&](std::string_view cause) {
    return fail(fmt::format("Failed to lock the app data directory {}: {}", directory.string(), cause));
  };
  OwnedFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failed(os_error_text(errno));
  auto file = open_plain_file_at(dir.get(), kDataLockFileName, O_RDWR | O_CREAT, 0600);
  if (!file) return failed(file.error());

  if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return failed(os_error_text(errno));
    const auto holder = holder_of(file->get());
    return fail(fmt::format(
        "Marvento is already running with the data directory {}{}. A second start on the same data directory "
        "loads and writes nothing: switch to the running program's window, or close it and start again.",
        directory.string(), holder ? fmt::format(" (process {})", *holder) : std::string()));
  }

  // Only for the message of a second start: the lock itself is what counts.
  const std::string pid = fmt::format("{}\n", ::getpid());
  if (::ftruncate(file->get(), 0) == 0) (void)!::pwrite(file->get(), pid.data(), pid.size(), 0);
  return DataDirectoryLock(std::move(*file), directory);
}

}  // namespace marvento
